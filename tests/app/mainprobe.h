/*
 * A test-side handle onto a TMain1: each accessor returns a reference or pointer into the one
 * window it wraps, so assigning through it, as the tests do with CURRENT_PATH or LOCAL_USER,
 * changes the live window and not a copy. Members the window holds itself are returned directly,
 * while controls that belong to a page are fetched by dereferencing the matching page pointer
 * (OpenPage, Favorites, History, CapturePage, OptionsPage, SharingPage) and asking that page. A
 * probe holds nothing but the window reference, so Probe builds a fresh one on every call and the
 * window must outlive any probe kept in a variable.
 */
#pragma once
// The window's handles that the tests read and drive: its player, controllers, widgets and
// settings, reached without making them public.
#include "capturepage.h"
#include "listpage.h"
#include "mainmedia.h"
#include "openpage.h"
#include "optionspage.h"
#include "sharingpage.h"

namespace velloran::testing {

class TMainProbe {
 public:
  // Binds to the caller's window without copying; the probe is only valid while that window
  // exists.
  explicit TMainProbe(TMain1& main) : F(main) {}

  // F is a reference member, so the const on these accessors does not make the referred window
  // const: each returns a writable lvalue into the window.
  auto& WINLEFT() const { return F.WINLEFT; }
  auto& WINTOP() const { return F.WINTOP; }
  auto& WINHEIGHT() const { return F.WINHEIGHT; }
  auto& WINWIDTH() const { return F.WINWIDTH; }
  auto& PARM_FILE() const { return F.PARM_FILE; }
  auto& SENDFILE_PAth() const { return F.SENDFILE_PAth; }
  auto& PlayQueue() const { return F.PlayQueue; }
  auto& GRIDGRAD_COLOR() const { return F.GRIDGRAD_COLOR; }
  auto& ROOTPATH() const { return F.ROOTPATH; }
  auto& STYLE_NAME() const { return F.STYLE_NAME; }
  auto& STYLE_PATH() const { return F.STYLE_PATH; }
  auto& CURRENT_PATH() const { return F.CURRENT_PATH; }
  auto& LOCAL_USER() const { return F.LOCAL_USER; }
  auto& Velloran1() const { return F.Velloran1; }
  auto& TethMangr1() const { return F.TethMangr1; }
  auto& TetheringAppProfile1() const { return F.TetheringAppProfile1; }
  auto& ToolBar1() const { return F.ToolBar1; }
  auto& OpnBtn1() const { return F.OpnBtn1; }
  auto& InternetBtn1() const { return F.InternetBtn1; }
  auto& PlayBtn() const { return F.PlayBtn; }
  auto& StopBtn() const { return F.StopBtn; }
  auto& StepFrwdBtn() const { return F.StepFrwdBtn; }
  auto& SlowBtn() const { return F.SlowBtn; }
  auto& FastBtn() const { return F.FastBtn; }
  auto& SaveBtn() const { return F.SaveBtn; }
  auto& SendBtn() const { return F.SendBtn; }
  auto& MenuBtn() const { return F.MenuBtn; }
  auto& HelpBtn() const { return F.HelpBtn; }
  auto& Layout1() const { return F.Layout1; }
  auto& VelloranControl1() const { return F.VelloranControl1; }
  auto& Image2() const { return F.Image2; }
  auto& TabControl1() const { return F.TabControl1; }
  auto& TabItem1() const { return F.TabItem1; }
  auto& TabItem2() const { return F.TabItem2; }
  auto& TabItem3() const { return F.TabItem3; }
  auto& TabItem4() const { return F.TabItem4; }
  auto& TabItem5() const { return F.TabItem5; }
  // These dereference the page pointers, so they need the window's pages to have been built; they
  // return whatever pointer the page hands out.
  auto* Edit1() const { return F.OpenPage->Edit1(); }
  auto* TrackBar1() const { return F.OpenPage->TrackBar1(); }
  auto* TrackBar2() const { return F.OpenPage->TrackBar2(); }
  auto* TimeLabel() const { return F.OpenPage->TimeLabel(); }
  auto* CloseBtn() const { return F.OpenPage->CloseBtn(); }
  TOpenPage& OpenPage() const { return *F.OpenPage; }
  // StringGrid1 is the Favorites page's grid and StringGrid2 the History page's, matching
  // ClientDataSet1 and ClientDataSet2 further down.
  auto* StringGrid1() const { return F.Favorites->Grid(); }
  auto* StringGrid2() const { return F.History->Grid(); }
  TFavoritesPage& Favorites() const { return *F.Favorites; }
  THistoryPage& History() const { return *F.History; }
  auto* Image1() const { return F.CapturePage->Image1(); }
  auto* Capture() const { return F.CapturePage->Capture(); }
  auto* Save2Btn() const { return F.CapturePage->Save2Btn(); }
  auto* ListBox1() const { return F.OptionsPage->ListBox1(); }
  auto* Panel1() const { return F.OptionsPage->Panel1(); }
  auto* Label2() const { return F.SharingPage->Label2(); }
  auto* CMBUSERS() const { return F.SharingPage->CMBUSERS(); }
  auto* ConnectBtn() const { return F.SharingPage->ConnectBtn(); }
  auto* Edit6() const { return F.OptionsPage->Edit6(); }
  auto* Edit2() const { return F.OptionsPage->Edit2(); }
  auto* Label14() const { return F.OptionsPage->Label14(); }
  auto* CMBGRIDCLR() const { return F.OptionsPage->CMBGRIDCLR(); }
  auto* LanPasswordEdit() const { return F.OptionsPage->LanPasswordEdit(); }
  auto* ShowPasswordBox() const { return F.OptionsPage->ShowPasswordBox(); }
  auto* LanPasswordWarning() const { return F.OptionsPage->LanPasswordWarning(); }
  TOptionsPage& OptionsPage() const { return *F.OptionsPage; }
  auto& StatusBar1() const { return F.StatusBar1; }
  auto& Label1() const { return F.Label1; }
  auto& PopupMenu1() const { return F.PopupMenu1; }
  auto& mnuEditDesc() const { return F.mnuEditDesc; }
  auto& MenuItem2() const { return F.MenuItem2; }
  auto& MenuItem3() const { return F.MenuItem3; }
  auto& mnuHelp() const { return F.mnuHelp; }
  auto& TracksMenu() const { return F.TracksMenu; }
  auto& SENDPICTFILENAME() const { return F.SharingPage->SentPictureName(); }
  // Unlike most accessors this returns a plain bool, a reading at the moment of the call that
  // cannot be assigned through.
  bool CONNECTED_FLG() const { return F.SharingPage->Connected(); }
  TSharingPage& SharingPage() const { return *F.SharingPage; }
  auto* SendBtn2() const { return F.CapturePage->SendBtn2(); }
  TCapturePage& CapturePage() const { return *F.CapturePage; }
  auto& Sharing() const { return F.Sharing; }
  auto& Playback() const { return F.Playback; }
  auto& Tracks() const { return F.Tracks; }
  // The Favorites and History tables are reached through their pages; ClientDataSet3 is held by
  // the window itself.
  auto& ClientDataSet1() const { return F.Favorites->TableHandle(); }
  auto& ClientDataSet2() const { return F.History->TableHandle(); }
  auto& ClientDataSet3() const { return F.ClientDataSet3; }

 private:
  // Only state the probe has; copying a probe copies the reference, so both copies reach the same
  // window.
  TMain1& F;
};

// Returned by value, so an expression such as Probe(main).Edit2()->text() uses a temporary probe
// that lives to the end of the full expression.
inline TMainProbe Probe(TMain1& main) { return TMainProbe(main); }
// Tests that only read take the window as const.
inline TMainProbe Probe(const TMain1& main) { return TMainProbe(const_cast<TMain1&>(main)); }

}  // namespace velloran::testing
