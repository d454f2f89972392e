#pragma once
// A GInputStream over a slice of an open file, for scheme responses: WebKit reads a response
// stream to its end whatever length was declared, so the stream itself stops at the slice's last
// byte. A read failure, or a file that ends early, fails the read (and so the load); the file is
// closed when the stream is closed or dropped, however the load ends.

#include <gio/gio.h>

#include <memory>

#include "protocol/protocol_request.hpp"

namespace zelt::shell {

// A new stream (full reference) that owns the slice.
GInputStream* slice_input_stream(std::shared_ptr<FileSlice> slice);

}  // namespace zelt::shell
