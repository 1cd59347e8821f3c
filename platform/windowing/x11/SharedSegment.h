#pragma once
// A shared-memory segment that the X server has attached (MIT-SHM), so that it can put images
// straight into our memory instead of sending them over the socket.

#include "X11Connection.h"

#include <X11/extensions/XShm.h>

#include <cstddef>
#include <memory>

namespace x11 {

class SharedSegment {
public:
    // A segment of at least sizeBytes, attached by the server; nullptr when the system has no
    // segment to give or the server cannot attach it (a server on another machine cannot).
    static std::unique_ptr<SharedSegment> create(Connection& connection, std::size_t sizeBytes);

    ~SharedSegment();
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    // Detaches the segment from the server and from us; the segment then disappears. Safe to call
    // again, and after the connection has broken.
    void release();

    XShmSegmentInfo& info() { return m_info; }
    std::size_t sizeBytes() const { return m_sizeBytes; }

private:
    SharedSegment(Connection& connection, std::size_t sizeBytes);

    Connection& m_connection;
    XShmSegmentInfo m_info{};
    std::size_t m_sizeBytes = 0;
    bool m_attachedByServer = false;
};

} // namespace x11
