#include "shell/slice_stream.hpp"

#include <mutex>

namespace {

struct ZeltSliceStream {
  GInputStream parent;
  std::shared_ptr<zelt::FileSlice>* slice;  // owned; reset on close
  std::mutex* lock;                         // reads and close may come from different threads
};

struct ZeltSliceStreamClass {
  GInputStreamClass parent_class;
};

GType zelt_slice_stream_get_type();
G_DEFINE_TYPE(ZeltSliceStream, zelt_slice_stream, G_TYPE_INPUT_STREAM)

ZeltSliceStream* as_slice_stream(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, zelt_slice_stream_get_type(), ZeltSliceStream);
}

gssize slice_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* self = as_slice_stream(stream);
  std::lock_guard guard(*self->lock);
  if (!*self->slice) return 0;
  auto got = zelt::read_slice(**self->slice, static_cast<char*>(buffer), count);
  if (!got) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, got.error().c_str());
    return -1;
  }
  return static_cast<gssize>(*got);
}

gboolean slice_close(GInputStream* stream, GCancellable*, GError**) {
  auto* self = as_slice_stream(stream);
  std::lock_guard guard(*self->lock);
  self->slice->reset();
  return TRUE;
}

void slice_finalize(GObject* object) {
  auto* self = as_slice_stream(object);
  delete self->slice;
  delete self->lock;
  G_OBJECT_CLASS(zelt_slice_stream_parent_class)->finalize(object);
}

void zelt_slice_stream_class_init(ZeltSliceStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = slice_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = slice_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = slice_close;
}

void zelt_slice_stream_init(ZeltSliceStream* self) {
  self->slice = new std::shared_ptr<zelt::FileSlice>();
  self->lock = new std::mutex();
}

}  // namespace

namespace zelt::shell {

GInputStream* slice_input_stream(std::shared_ptr<FileSlice> slice) {
  auto* stream = as_slice_stream(g_object_new(zelt_slice_stream_get_type(), nullptr));
  *stream->slice = std::move(slice);
  return G_INPUT_STREAM(stream);
}

}  // namespace zelt::shell
