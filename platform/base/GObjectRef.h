#pragma once
// Owning handles for GLib/GObject values, so references and allocations are released on every
// path. GRef holds one reference of a GObject; GVariantRef one reference of a (sunk) GVariant;
// GOwned frees any other GLib value (boxed types, lists, string vectors, ...) with the free
// function named in its type; GCharPtr and GErrorPtr are the two most common of those.
//
// Header-only: users link GLib/GObject themselves (the page extension includes it too).
#include <glib-object.h>

#include <memory>
#include <utility>

namespace quillon {

template <typename T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GRef Adopt(T* object) {
    GRef ref;
    ref.FObject = object;
    return ref;
  }
  // Adds a reference of its own.
  static GRef Retain(T* object) {
    if (object) g_object_ref(object);
    return Adopt(object);
  }
  // Takes over a floating reference (a new GInitiallyUnowned) or adds one when the object is
  // not floating.
  static GRef Sink(T* object) {
    if (object) g_object_ref_sink(object);
    return Adopt(object);
  }
  GRef(const GRef& other) : FObject(other.FObject) {
    if (FObject) g_object_ref(FObject);
  }
  GRef(GRef&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(FObject, other.FObject);
    return *this;
  }
  ~GRef() { reset(); }

  void reset() {
    if (FObject) g_object_unref(std::exchange(FObject, nullptr));
  }
  T* get() const { return FObject; }
  T* operator->() const { return FObject; }
  explicit operator bool() const { return FObject != nullptr; }

 private:
  T* FObject = nullptr;
};

class GVariantRef {
 public:
  GVariantRef() = default;
  // Sinks a floating variant or takes over a full reference.
  explicit GVariantRef(GVariant* value) : FValue(value ? g_variant_take_ref(value) : nullptr) {}
  GVariantRef(const GVariantRef& other)
      : FValue(other.FValue ? g_variant_ref(other.FValue) : nullptr) {}
  GVariantRef(GVariantRef&& other) noexcept : FValue(std::exchange(other.FValue, nullptr)) {}
  GVariantRef& operator=(GVariantRef other) noexcept {
    std::swap(FValue, other.FValue);
    return *this;
  }
  ~GVariantRef() {
    if (FValue) g_variant_unref(FValue);
  }
  GVariant* get() const { return FValue; }
  explicit operator bool() const { return FValue != nullptr; }

 private:
  GVariant* FValue = nullptr;
};

// The deleter of GOwned: calls Free on a non-null pointer.
template <auto Free>
struct GFreeWith {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};

// Sole owner of a T* that Free releases, e.g. GOwned<GBytes, g_bytes_unref>,
// GOwned<GList, g_list_free>, GOwned<char*, g_strfreev> (a GStrv).
template <typename T, auto Free>
using GOwned = std::unique_ptr<T, GFreeWith<Free>>;

using GCharPtr = GOwned<char, g_free>;
using GErrorPtr = GOwned<GError, g_error_free>;

}  // namespace quillon
