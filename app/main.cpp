// Velloran: the program body. Answers --help and --version without a window; otherwise
// creates the main window, then the help window, and runs the event loop until the main
// window closes.
#include <QStringList>
#include <exception>
#include <iostream>
#include <memory>

#include "avlib.h"
#include "commandline.h"
#include "dialogs.h"
#include "errorreport.h"
#include "helpwin.h"
#include "mainmedia.h"

int main(int argc, char** argv) {
  const velloran::TCommandLine command = velloran::ParseCommandLine(argc, argv);
  if (command.Action != velloran::TCommandAction::Run)
    return velloran::RunCommandLineAction(command, std::cout, std::cerr);
  int code = 1;
  {
    velloran::TVelloranApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Velloran"));
    // Wayland's app id: the desktop entry velloran.desktop, and with it the icon.
    app.setDesktopFileName(QStringLiteral("velloran"));
    velloran::TQtDialogs dialogs;
    velloran::SetErrorReportDialogs(&dialogs);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    arguments = velloran::StartArguments(arguments, command.OptionsEnded);

    std::unique_ptr<velloran::TMain1> main;
    try {
      main = std::make_unique<velloran::TMain1>(dialogs, arguments);
    } catch (...) {
      // An error while the main window is created ends the program.
      velloran::ReportCurrentException();
    }
    if (main) {
      dialogs.SetParent(main.get());
      auto help = std::make_unique<velloran::THelpWin1>(*main);
      // Only the main window's close ends the program.
      help->setAttribute(Qt::WA_QuitOnClose, false);
      main->SetHelpWindow(help.get());
      QObject::connect(main.get(), &velloran::TMain1::Closed, &app, &QCoreApplication::quit);
      main->show();
      code = app.exec();
      main->SetHelpWindow(nullptr);
      help.reset();
      dialogs.SetParent(nullptr);
      main.reset();
    }
    velloran::SetErrorReportDialogs(nullptr);
  }
  velloran::UnloadAudioLibraries();
  return code;
}
