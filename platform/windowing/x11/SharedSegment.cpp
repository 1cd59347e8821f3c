#include "SharedSegment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <utility>

namespace x11 {

namespace {

void* const kNoAddress = reinterpret_cast<void*>(-1);

} // namespace

SharedSegment::SharedSegment(Connection& connection, std::size_t sizeBytes)
    : m_connection(connection), m_sizeBytes(sizeBytes)
{
    // Zero can be a real segment id, so -1 stands for none.
    m_info.shmid = -1;
    m_info.shmaddr = nullptr;
    m_info.readOnly = False;
}

SharedSegment::~SharedSegment()
{
    release();
}

std::unique_ptr<SharedSegment> SharedSegment::create(Connection& connection, std::size_t sizeBytes)
{
    std::unique_ptr<SharedSegment> segment(new SharedSegment(connection, sizeBytes));
    XShmSegmentInfo& info = segment->m_info;
    info.shmid = shmget(IPC_PRIVATE, sizeBytes, IPC_CREAT | 0600);
    if (info.shmid < 0)
        return nullptr;
    void* address = shmat(info.shmid, nullptr, 0);
    if (address == kNoAddress) {
        shmctl(std::exchange(info.shmid, -1), IPC_RMID, nullptr);
        return nullptr;
    }
    info.shmaddr = static_cast<char*>(address);
    ErrorTrap trap(connection);
    XShmAttach(connection.display(), &info);
    // XShmAttach just queues a request; succeeded() waits for the server to handle it, so the
    // removal mark below cannot overtake the attach.
    segment->m_attachedByServer = trap.succeeded();
    // Marked for removal now that both sides hold it, the segment goes away with the last detach,
    // even when this program is killed.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (!segment->m_attachedByServer)
        return nullptr;
    return segment;
}

void SharedSegment::release()
{
    if (std::exchange(m_attachedByServer, false) && m_connection.isAlive()) {
        ErrorTrap trap(m_connection);
        XShmDetach(m_connection.display(), &m_info);
        // The result is ignored; the call waits so that an error from the detach still meets this
        // trap.
        trap.succeeded();
    }
    if (char* address = std::exchange(m_info.shmaddr, nullptr))
        shmdt(address);
    m_info.shmid = -1;
}

} // namespace x11
