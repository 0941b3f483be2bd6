#pragma once
// Cover art for the desktop: the picture attached to the source open, and the cache file
// that MPRIS clients are pointed at.
#include <QByteArray>
#include <QString>
#include <utility>

namespace velloran {

class TAVPlayer;

// An encoded picture (PNG, JPEG, ...) and the file name extension its codec takes.
struct TCoverPicture {
  QByteArray Data;
  QString Extension;
  bool Empty() const { return Data.isEmpty(); }
};

// The picture attached to the source open (a cover stored in the file); empty when none or
// when its codec is not a still picture format we name.
TCoverPicture AttachedPicture(const TAVPlayer& player);

// Keeps the cover of the source playing as one file in folder, named by its content so that
// a client never shows a stale picture for a reused name. Stores replace the previous file;
// destruction removes it.
class TCoverArtCache {
 public:
  explicit TCoverArtCache(QString folder) : FFolder(std::move(folder)) {}
  ~TCoverArtCache();
  TCoverArtCache(const TCoverArtCache&) = delete;
  TCoverArtCache& operator=(const TCoverArtCache&) = delete;

  // Writes picture and returns its file:// URL; an empty picture or a failed write gives an
  // empty URL (and no file).
  QString Store(const TCoverPicture& picture);

 private:
  void RemoveCurrent();

  QString FFolder;
  QString FCurrent;  // the file written last, empty when none
};

}  // namespace velloran
