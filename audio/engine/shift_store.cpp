/*
 * Keeps a live stream's newest bytes in a fixed-size file used as a ring: the byte at stream
 * offset o sits at file position o % capacity, and begin() = m_end - m_size is the oldest byte
 * still kept. append writes the bytes first, then feeds them through the store's FrameClock to
 * index frame starts, then calls forget to drop index entries and marks that fell behind begin().
 * Joins restart that clock in the new codec or in the one already in effect. read copies kept
 * bytes back, wrapping at the file's end, and frameAt, titleAt, codecAt and marksIn answer from
 * the index and the marks.
 */
#include "audio/engine/shift_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace velora::audio {

namespace {

// Bytes read to find a frame from its index entry: the step's worth at any bit rate a
// station sends, and a frame more.
constexpr std::size_t kSeekWindow = 64 * 1024;

std::string reason(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// An unnamed file in `folder`, or one whose name is gone right after it was made; -1
// with errno set.
int unnamedFile(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only these three errors fall back to mkostemp, as a folder or filesystem without
    // unnamed-file support gives them; any other failure returns -1 with errno as the open set it.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    std::string name = folder + "/shift-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::unlink(name.c_str());
    }
    return fd;
}

}  // namespace

std::unique_ptr<ShiftStore> ShiftStore::open(const std::string& folder, std::uint64_t capacity,
                                             StreamFormat format, std::uint64_t start,
                                             std::string& error) {
    // A zero capacity would make the offset % m_capacity in append and read divide by zero.
    if (capacity == 0) {
        error = "no room asked for";
        return nullptr;
    }
    std::error_code ec;
    // The error is ignored here: a folder that cannot be made shows up as unnamedFile failing just
    // below.
    std::filesystem::create_directories(folder, ec);
    const int fd = unnamedFile(folder);
    if (fd < 0) {
        error = reason("cannot make a file there", errno);
        return nullptr;
    }
    // Taken at once, so a disk that fills later cannot fail a write halfway.
    const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(capacity));
    // A filesystem that cannot preallocate still gets a store; its room is then taken as writes
    // arrive.
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
        ::close(fd);
        error = reason("cannot reserve the room", reserved);
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<ShiftStore>(new ShiftStore(fd, capacity, format, start));
}

ShiftStore::ShiftStore(int fd, std::uint64_t capacity, StreamFormat format, std::uint64_t start)
    : m_fd(fd),
      m_capacity(capacity),
      m_end(start),
      m_startFormat(format),
      m_clock(format, start, 0.0, true) {}

ShiftStore::~ShiftStore() {
    ::close(m_fd);
}

bool ShiftStore::append(std::span<const std::uint8_t> bytes, std::string& error) {
    // Only the newest capacity's worth can be kept.
    if (bytes.size() > m_capacity) {
        // Capacity 100 and 250 bytes: the first 150 only pass through the clock, so its offsets
        // and seconds stay in step, and m_size 0 makes begin() equal the new m_end; the last 100
        // then fill the whole file.
        const std::size_t lost = bytes.size() - static_cast<std::size_t>(m_capacity);
        m_clock.feed(bytes.first(lost), [](const FrameClock::Frame&) {});
        m_end += lost;
        m_size = 0;
        bytes = bytes.subspan(lost);
    }
    std::uint64_t at = m_end;
    std::span<const std::uint8_t> rest = bytes;
    while (!rest.empty()) {
        // Capacity 100, m_end 95, 10 bytes: 5 go to file positions 95..99, then pos wraps to 0 for
        // the other 5.
        const std::uint64_t pos = at % m_capacity;
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), m_capacity - pos));
        const ssize_t n = ::pwrite(m_fd, rest.data(), piece, static_cast<off_t>(pos));
        // A write of zero bytes is reported as ENOSPC.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            error = reason("cannot write", n < 0 ? errno : ENOSPC);
            return false;
        }
        rest = rest.subspan(static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    // Fed only after every byte is written. The first frame always gets an entry; later frames
    // need kIndexStep seconds since the last entry, e.g. 0.026 s frames give entries at 0, 0.26,
    // 0.52.
    m_clock.feed(bytes, [this](const FrameClock::Frame& frame) {
        if (m_index.empty() || frame.seconds - m_index.back().seconds >= kIndexStep) {
            m_index.push_back(Moment{frame.offset, frame.seconds});
        }
    });
    m_end += bytes.size();
    // m_size stops at capacity; from then on begin() moves with m_end.
    m_size = std::min(m_size + bytes.size(), m_capacity);
    forget();
    return true;
}

// Of the marks before begin(), only the last title and the last join carrying a codec survive, put
// back at the front; titleAt and codecAt walk marks oldest first, so these still apply at the
// oldest kept byte.
void ShiftStore::forget() {
    const std::uint64_t first = begin();
    while (!m_index.empty() && m_index.front().offset < first) {
        m_index.pop_front();
    }
    std::optional<Mark> title;
    std::optional<Mark> codec;
    while (!m_marks.empty() && m_marks.front().offset < first) {
        Mark& mark = m_marks.front();
        if (!mark.join) {
            title = std::move(mark);
        } else if (mark.codec) {
            codec = std::move(mark);
        }
        m_marks.pop_front();
    }
    // What is in effect at the oldest kept byte stays known.
    if (codec) {
        m_marks.push_front(std::move(*codec));
    }
    if (title) {
        m_marks.push_front(std::move(*title));
    }
}

void ShiftStore::addJoin(std::uint64_t offset, std::optional<StreamFormat> codec) {
    // codecAt runs before this mark is pushed, so a join without a codec restarts the clock in the
    // codec already in effect at offset.
    m_clock.restart(codec ? *codec : codecAt(offset));
    m_marks.push_back(Mark{offset, true, {}, codec});
    // At most kMaxMarks marks are kept; the oldest goes first.
    if (m_marks.size() > kMaxMarks) {
        m_marks.pop_front();
    }
}

void ShiftStore::addTitle(std::uint64_t offset, std::string text) {
    m_marks.push_back(Mark{offset, false, std::move(text), std::nullopt});
    if (m_marks.size() > kMaxMarks) {
        m_marks.pop_front();
    }
}

std::size_t ShiftStore::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (offset < begin() || offset >= m_end) {
        return 0;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_end - offset));
    std::size_t done = 0;
    while (done < want) {
        const std::uint64_t pos = (offset + done) % m_capacity;
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(want - done, m_capacity - pos));
        const ssize_t n = ::pread(m_fd, out.data() + done, piece, static_cast<off_t>(pos));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A failed or empty read ends the copy; the bytes already copied are returned.
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::optional<ShiftStore::Moment> ShiftStore::oldest() const {
    if (m_index.empty()) {
        return std::nullopt;
    }
    return m_index.front();
}

std::optional<ShiftStore::Moment> ShiftStore::frameAt(double seconds) const {
    if (m_index.empty()) {
        return std::nullopt;
    }
    // upper_bound finds the first entry after seconds and the step back the last at or before it:
    // entries 0, 0.26, 0.52 and 0.4 s give 0.26. A time before the first entry keeps that first
    // entry.
    auto entry = std::upper_bound(m_index.begin(), m_index.end(), seconds,
                                  [](double s, const Moment& m) { return s < m.seconds; });
    if (entry != m_index.begin()) {
        --entry;
    }
    Moment found = *entry;
    std::vector<std::uint8_t> bytes(kSeekWindow);
    bytes.resize(read(entry->offset, bytes));
    // The next entry is a frame too: the search never needs to look past it.
    const auto next = std::next(entry);
    // The + 1 lets the next entry's own frame be chosen.
    const std::uint64_t limit = next == m_index.end() ? m_end : next->offset + 1;
    // A fresh clock re-counts frames from the entry's offset and seconds, in the codec in effect
    // there.
    FrameClock clock(codecAt(entry->offset), entry->offset, entry->seconds);
    clock.feed(bytes, [&](const FrameClock::Frame& frame) {
        if (frame.offset < limit && frame.seconds <= seconds) {
            found = Moment{frame.offset, frame.seconds};
        }
    });
    return found;
}

std::vector<ShiftStore::Mark> ShiftStore::marksIn(std::uint64_t from, std::uint64_t to) const {
    std::vector<Mark> marks;
    for (const Mark& mark : m_marks) {
        // from is excluded, so calls that chain one call's to into the next call's from return
        // each mark once.
        if (mark.offset > from && mark.offset <= to) {
            marks.push_back(mark);
        }
    }
    return marks;
}

std::optional<std::string> ShiftStore::titleAt(std::uint64_t offset) const {
    std::optional<std::string> title;
    for (const Mark& mark : m_marks) {
        // Marks are taken oldest first and the walk stops at the first one past offset; the last
        // title before that wins.
        if (mark.offset > offset) {
            break;
        }
        if (!mark.join) {
            title = mark.text;
        }
    }
    return title;
}

StreamFormat ShiftStore::codecAt(std::uint64_t offset) const {
    // With no codec mark at or before offset, the stream's starting format applies.
    StreamFormat codec = m_startFormat;
    for (const Mark& mark : m_marks) {
        if (mark.offset > offset) {
            break;
        }
        if (mark.codec) {
            codec = *mark.codec;
        }
    }
    return codec;
}

}  // namespace velora::audio
