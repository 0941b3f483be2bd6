#pragma once
// The generator's dictionary and error checks; the FFmpeg handles are the shared ones.
#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include "avhandles.h"

namespace velloran::fixtures {

// An AVDictionary built up for one call and freed afterwards.
class Dictionary {
 public:
  Dictionary() = default;
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  ~Dictionary() { av_dict_free(&dict_); }

  void Set(const std::string& key, const std::string& value) { av_dict_set(&dict_, key.c_str(), value.c_str(), 0); }
  AVDictionary** Address() { return &dict_; }
  // Keys an FFmpeg call left unconsumed, comma separated.
  std::string Keys() const {
    std::string keys;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dict_, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
      if (!keys.empty()) keys += ", ";
      keys += entry->key;
    }
    return keys;
  }

 private:
  AVDictionary* dict_ = nullptr;
};

inline std::string AvErrorText(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

// Throws with `what` and FFmpeg's message when `err` is negative; returns it otherwise.
inline int Check(int err, const std::string& what) {
  if (err < 0) throw std::runtime_error(what + ": " + AvErrorText(err));
  return err;
}

}  // namespace velloran::fixtures
