// The file a writer makes or rewrites, what it must allow, the image judged first, and a field written into the
// frame the file holds.
#include "vekmath/image/io/written_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/io/cancellation_held_off.h"
#include "vekmath/image/io/field_write_lock.h"
#include "vekmath/image/io/file_from_start.h"
#include "vekmath/image/io/frame_look.h"
#include "vekmath/image/io/image_kinds.h"
#include "vekmath/image/io/image_file_controls.h"
#include "vekmath/image/io/kept_merge_memory.h"
#include "vekmath/image/io/reserved_rewrite.h"
#include "vekmath/image/io/signals_held_back.h"
#include "vekmath/image/io/write_room.h"
#include "vekmath/image/io/write_verdict.h"
#include "vekmath/image/io/written_stream.h"

namespace vek_io {

namespace {

// A stream to write the file of a descriptor through from its first byte: emptied as the first byte goes out unless
// `in_place`; or one over the memory a merged frame is made in. Null with the verdict's errno kept when it cannot
// be had.
FILE* open_to_write(const WrittenFile& target, bool in_place) {
    if (target.memory) return memory_stream(target.memory);
    const int own = written_copy(target.fd, true);
    return own < 0 ? nullptr : in_place ? written_stream(own, "rb+") : emptying_stream(own);
}

// How a write opens the file at a path, once: to read the frame it holds too, or to write only (a file its owner
// may write but not read takes a frame, as fopen's "wb" gives it one), in order or with bytes put anywhere.
enum class PathOpen { writes, writes_anywhere, reads_frame, reads_existing_frame };

// The file at the path, opened once, created where absent unless `how` only reads a frame there, and emptied only
// when the write that empties it begins. A path opened to read its frame, or for a write that needs a file it can
// seek in, is opened without blocking (a FIFO waits for no reader or writer, a device for no carrier; what it is
// is judged through the descriptor), then blocking again for the write. -1 with errno when it cannot be had.
int open_path(const char* path, PathOpen how) {
    const bool reads = how == PathOpen::reads_frame || how == PathOpen::reads_existing_frame;
    const bool waits = how == PathOpen::writes;
    int flags = (reads ? O_RDWR : O_WRONLY) | (waits ? 0 : O_NONBLOCK) | O_CLOEXEC;
    if (how != PathOpen::reads_existing_frame) flags |= O_CREAT;
    const int fd = ::open(path, flags, 0666);
    if (fd < 0 || waits) return fd;
    const int now = fcntl(fd, F_GETFL);
    if (now < 0 || fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

// Runs `write` on the file: a caller's descriptor as it is, a path opened once and written through its descriptor,
// which is closed when the write ends, the close checked. A path that `how` finds absent where it reads an existing
// frame is given to `write` as it is (absent: fd -1).
template <class Write>
int through_descriptor(const WrittenFile& target, PathOpen how, const char* name, const char* module, Write write) {
    if (target.by_descriptor) return write(target);
    const int fd = target.path ? open_path(target.path, how) : (errno = EFAULT, -1);
    if (fd < 0 && errno == ENOENT && how == PathOpen::reads_existing_frame) return write(target);
    if (fd < 0) {
        vek_write_verdict_set(errno);
        vek_err_raise(name, VEK_ERR_OPEN_FILE, module, __LINE__, target.name());
        return 0;
    }
    int written = write(WrittenFile::of_descriptor(fd, target.path));
    if (::close(fd) != 0 && written) {
        vek_write_verdict_set(errno);
        vek_err_raise(name, VEK_ERR_WRITE, module, __LINE__, target.name());
        written = 0;
    }
    return written;
}

// Runs `write` on the file once it allows `uses`, asked once of each thing the write goes through: a path before it
// is opened (by its type: a FIFO's open would wait for the other end), and the descriptor the write goes through,
// the caller's or the path's once opened (a device named by a path may not seek).
template <class Write>
int through_allowed(const WrittenFile& target, unsigned uses, PathOpen how, const char* name, const char* module,
                    Write write) {
    if (!file_allows(target, uses, name, module)) return 0;
    return through_descriptor(target, how, name, module, [&](const WrittenFile& file) {
        const bool opened_here = file.by_descriptor && !target.by_descriptor;
        return (!opened_here || file_allows(file, uses, name, module)) && write(file);
    });
}

int write_opened(const WrittenFile& target, bool in_place, StreamWriter writer, Vek_Image* image,
                 const Vek_ImageWriteControl* control, const char* name, const char* module) {
    FILE* file = open_to_write(target, in_place);
    if (!file) {
        vek_err_raise(name, VEK_ERR_OPEN_FILE, module, __LINE__, target.name());
        return 0;
    }
    int written = writer(file, image, in_place ? 0 : 1, control);
    // A new image whose writer failed before its first byte went out (the memory it needed not had) leaves the file
    // as it was: what it buffered is dropped.
    if (!written && !in_place) {
        give_up_stream(file);
        return 0;
    }
    // A write that cannot be flushed to the file has failed, whatever the stream writer saw.
    if (!close_written(file, target.name(), name, module, __LINE__)) written = 0;
    return written;
}

// Whether the file has bytes to read a frame from: an empty file is read for none, nor an absent one (a path the
// write did not open because nothing was there). A file that cannot be told is looked at, and the look says why it
// failed.
bool holds_bytes(const WrittenFile& target) {
    struct stat st;
    return target.by_descriptor && (fstat(target.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0);
}

// Whether a write into the file of a descriptor is made in memory first and judged whole there (reserved_rewrite.h),
// so that it never passes the file size limit or a seal, nor leaves a part of an image where the disk is full: a
// field, which keeps the frame the file holds or replaces it whole; any write while a file size limit stands, which
// would meet it part-way (or end the process with SIGXFSZ); and any write into a file sealed against a change of its
// bytes or size (a memfd's seals), which would fail part-way or after emptying it. Only a regular file: a pipe or
// device has no size to judge, and takes bytes only as they come. Through a descriptor open for appending too: the
// bytes made go in in order once judged.
bool made_first(const WrittenFile& file, const Vek_ImageWriteControl* control) {
    struct stat st;
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return (control && control->single_field) || file_size_limit() != kNoSizeLimit || sealed_against_change(file.fd);
}

// Whether the file can seek: give back the frame it holds, and take bytes anywhere but at its end. A pipe, FIFO or
// socket gives only bytes still to come and takes bytes only in order. For a descriptor, whether it can seek decides
// (a terminal cannot either); a path is not opened to find out (a FIFO's open waits for the other end): its type
// decides, and an absent file will be a regular one.
bool can_seek(const WrittenFile& target) {
    struct stat st;
    if (!target.by_descriptor)
        return stat(target.path, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    return (fstat(target.fd, &st) == 0 && S_ISREG(st.st_mode)) || lseek(target.fd, 0, SEEK_CUR) >= 0;
}

bool refuse(const char* name, int code, const char* module, int line, const char* why) {
    vek_err_raise(name, code, module, line, why);
    return false;
}

// Whether the header the file's read gave is of a frame of the field's size, whether or not the reader then took
// the frame's kind: a frame of that size is kept or the write refused, never replaced by the field alone.
bool field_sized(const FrameSizeProbe& header, const Vek_Image* field, const RowWords& words) {
    return header.known() && header.width() == field->width &&
           header.height() == frame_height_of(words, field->height);
}

int write_field_or_frame(const WrittenFile& target, const FieldInPlace& format, Vek_Image* image,
                         const Vek_ImageWriteControl* control, const char* name, const char* module);

// Whether a field's rows rewritten in place may go into the file as the room rule judges (write_room.h): how far
// they reach is found by rehearsing the rewrite into memory that keeps only its length, where a file size limit below
// the file's size could cut it or the file is sealed (otherwise the rewrite stays within the file and the limit). A
// rewrite refused is refused in words before its first byte, so that it neither leaves a frame that is neither old
// nor new nor brings SIGXFSZ.
bool rewrite_in_place_allowed(const WrittenFile& target, StreamWriter writer, Vek_Image* field,
                              const Vek_ImageWriteControl* control, const char* name, const char* module) {
    struct stat st;
    if (fstat(target.fd, &st) != 0) return true;
    const uint64_t old = uint64_t(st.st_size);
    if (old <= file_size_limit() && !sealed_against_change(target.fd)) return true;
    MemoryFile reach(false);
    FILE* rehearsal = memory_stream(&reach);
    if (!rehearsal)
        return refuse(name, VEK_ERR_NO_MEMORY, module, __LINE__, "no memory to tell how far the field's rows reach");
    int rehearsed;
    {
        QuietRegister quiet; // the write itself says why it fails
        rehearsed = writer(rehearsal, field, 0, control);
    }
    std::fclose(rehearsal);
    const FileChange change{"the field's rows rewritten in place", old, std::max(old, reach.size()), reach.size(),
                            true, false};
    return !rehearsed || change_allowed(target.fd, change, target.name(), name, module);
}

// What a field write uses of every file it writes into: it reads the frame the file holds, and rewrites the file from
// its first byte (the field's rows in place, or the merged frame whole), which a descriptor open for appending
// cannot do.
constexpr unsigned kFieldUses = kReadsFrame | kPlacesAnywhere;

// Every field write that reads the frame its file holds runs here, with the file locked from the look at the frame
// to the end of the write, so that writers of one file's fields take turns and none writes back a frame without the
// field another just wrote. A wait for the lock that a signal ends (a handler without SA_RESTART, as it ends fcntl's
// own wait), or a lock that cannot be held, ends the write, refused with the file untouched. The thread's signals are
// held back (`signals`) from the field write's start until the lock is held, so that one that comes before the wait
// still ends it.
template <class Write>
int write_field_locked(const WrittenFile& target, SignalsHeldBack& signals, const char* name, const char* module,
                       Write write) {
    const FieldWriteLock lock(target.by_descriptor ? target.fd : -1, signals);
    if (lock.refused()) {
        vek_write_verdict_set(lock.refused());
        const std::string words = lock.refusal(*target.name() ? target.name() : "the file");
        vek_err_raise(name, VEK_ERR_WRITE, module, __LINE__, words.c_str());
        return 0;
    }
    return write();
}

// A format's frame read and written whole, for a field merged into it.
struct MergeOf {
    Vek_Image* (*read_frame)(const WrittenFile&, Vek_Image* into);
    int (*write_image)(const WrittenFile&, Vek_Image*, const Vek_ImageWriteControl*, const char*, const char*);
    // The format of the in-place rewrite, read and written through its stream reader and writer, when it is one.
    const FieldInPlace* in_place;
    WithoutFrame without_frame;

    Vek_Image* read(const WrittenFile& target, Vek_Image* into) const {
        return in_place ? read_present(target, in_place->reader, into) : read_frame(target, into);
    }
    int write(const WrittenFile& target, Vek_Image* image, const Vek_ImageWriteControl* control, const char* name,
              const char* module) const {
        return in_place ? write_emptied(target, in_place->writer, image, control, name, module)
                        : write_image(target, image, control, name, module);
    }
};

// The file written anew from the bytes `make(file)` makes in memory (`what`, in the words of a failure), once their
// room is sure (reserved_rewrite.h).
template <class Make>
int rewrite_reserved(const WrittenFile& target, const char* what, Make make, const char* name, const char* module) {
    MemoryFile made;
    made.reserve(size_of(target.fd));
    if (!make(WrittenFile::in_memory(&made, target.path))) return scratch_not_made(target.name(), what, name, module);
    return rewrite_from_memory(target.fd, target.name(), made, what, name, module);
}

// Writes `image` as the file's new content (`what`, in the words of a failure), made in memory first, so that a file
// size limit, a full disk or memory running out leaves the file as it was: one that holds bytes, which a failure
// part-way would lose, and an empty or absent one too, where the write would otherwise be cut at the limit (or end
// the process with SIGXFSZ) and leave a part of a frame.
int write_over(const WrittenFile& target, const MergeOf& merge, Vek_Image* image,
               const Vek_ImageWriteControl* control, const char* what, const char* name, const char* module) {
    return rewrite_reserved(
        target, what, [&](const WrittenFile& scratch) { return merge.write(scratch, image, control, name, module); },
        name, module);
}

// Writes the field into the frame of its size the file holds, read whole first; the field and the file were judged.
// The file is locked by the caller.
int write_field_merged(const WrittenFile& target, Vek_Image* field, const Vek_ImageWriteControl* control,
                       const MergeOf& merge, const char* name, const char* module) {
    Vek_Image* frame = nullptr;
    FrameRead read;
    const bool holds = holds_bytes(target);
    FrameSizeProbe header;
    int unlooked;
    {
        FileLook look;
        if (holds) {
            Vek_Image* into = take_kept_frame();
            frame = merge.read(target, into);
            if (!frame) keep_frame(into); // still the merge's where the read failed
            read = FrameRead::last();
        }
        unlooked = look.failure();
    }
    if (unlooked) {
        vek_image_free(frame);
        return refuse_unlooked(unlooked, name, module, __LINE__);
    }
    // Before the frame's size is judged: a read that failed in the header tells no size, and the field alone would
    // replace the frame.
    if (read.failure) {
        vek_image_free(frame);
        return refuse_failed_read(read.failure, name, module, __LINE__);
    }
    // Nor does a read that had no memory before its header: the file may hold a frame of the field's size, whole.
    if (read.verdict.kind == VEK_VERDICT_NO_MEMORY && !header.known()) {
        vek_image_free(frame);
        return refuse_unread(read, name, module, __LINE__);
    }
    const RowWords words = write_words(control);
    if (!field_sized(header, field, words)) {
        vek_image_free(frame);
        if (merge.without_frame == WithoutFrame::field_alone)
            return write_over(target, merge, field, control, "the new frame", name, module);
        return refuse(name, VEK_ERR_INCOMPATIBLE, module, __LINE__, "no frame of this size to merge the field into");
    }
    // Padding or zeros merged as picture would erase the damage, and the other field with it; a frame of a kind
    // the reader refuses would be lost whole.
    if (!frame || read.damaging > 0) {
        vek_image_free(frame);
        return refuse_unread(read, name, module, __LINE__);
    }
    if (frame->format != field->format || frame->type != field->type) {
        const std::string words_of = "the file holds a frame of the field's size of another pixel format or element "
                                     "type (" + image_kind_words(frame) + ", the field " + image_kind_words(field) +
                                     "), whose other field the field cannot keep";
        vek_image_free(frame);
        return refuse(name, VEK_ERR_INCOMPATIBLE, module, __LINE__, words_of.c_str());
    }
    int written = vek_merge_field_into_image(field, words.flip, words.upper, words.whole, frame);
    if (written) {
        // The merged frame is written as it stands, with the caller's settings for the file.
        Vek_ImageWriteControl whole = *control;
        whole.flip = whole.single_field = whole.upper_field = whole.whole_image = 0;
        written = write_over(target, merge, frame, &whole, "the merged frame", name, module);
    } else {
        vek_err_pass(name, module, __LINE__);
    }
    keep_frame(frame);
    return written;
}

} // namespace

FILE* open_present(const WrittenFile& target) {
    return target.by_descriptor ? stream_from_start(target.fd) : nullptr;
}

Vek_Image* read_present(const WrittenFile& target, StreamReader reader, Vek_Image* into) {
    FILE* existing = open_present(target);
    if (!existing) return nullptr;
    Vek_Image* image = reader(existing, into, nullptr, nullptr);
    std::fclose(existing);
    return image;
}

bool file_allows(const WrittenFile& target, unsigned uses, const char* name, const char* module) {
    static const char* const kPipe =
        "a field is written into the frame its file holds, and a pipe, FIFO or socket holds no frame to read back";
    static const char* const kInOrderOnly =
        "this write puts bytes before the end of the file (a TIFF file's header is written last), and a pipe, FIFO, "
        "socket or terminal takes bytes only in order: it needs a file it can seek in";
    if (!target.by_descriptor) {
        if (!(uses & (kReadsFrame | kPlacesAnywhere)) || can_seek(target)) return true;
        return refuse(name, VEK_ERR_ILLEGAL_ARGUMENT, module, __LINE__, (uses & kReadsFrame) ? kPipe : kInOrderOnly);
    }
    const int flags = fcntl(target.fd, F_GETFL);
    if (flags < 0) {
        vek_write_verdict_set(errno);
        return refuse(name, VEK_ERR_OPEN_FILE, module, __LINE__, target.name());
    }
    const int access = flags & O_ACCMODE;
    if (access == O_RDONLY)
        return refuse(name, VEK_ERR_ILLEGAL_ARGUMENT, module, __LINE__, "the descriptor is open for reading only");
    if ((uses & kReadsFrame) && access == O_WRONLY)
        return refuse(name, VEK_ERR_ILLEGAL_ARGUMENT, module, __LINE__,
                      "a field is written into the frame its file holds, and this descriptor is open for writing "
                      "only: the frame cannot be read through it");
    if ((uses & kReadsFrame) && !can_seek(target))
        return refuse(name, VEK_ERR_ILLEGAL_ARGUMENT, module, __LINE__, kPipe);
    if ((uses & kPlacesAnywhere) && !can_seek(target))
        return refuse(name, VEK_ERR_ILLEGAL_ARGUMENT, module, __LINE__, kInOrderOnly);
    if ((uses & kPlacesAnywhere) && (flags & O_APPEND))
        return refuse(name, VEK_ERR_ILLEGAL_ARGUMENT, module, __LINE__,
                      "this write puts bytes before the end of the file, and the descriptor is open for appending "
                      "(O_APPEND), where every write lands at the end");
    return true;
}

bool format_takes(StreamWriter writer, Vek_Image* image, const Vek_ImageWriteControl* control, const char* name,
                  const char* module) {
    if (!name) return writer(nullptr, image, 0, control) != 0;
    const bool sized = image && image->width != 0 && image->height != 0;
    if (sized && refuse_without_pixels(image, name, module, __LINE__)) return false;
    if (sized) {
        QuietRegister quiet; // the query says yes or no; why is said below
        if (writer(nullptr, image, 0, control)) return true;
    }
    FILE* nowhere = discarding_stream();
    if (!nowhere) return refuse(name, VEK_ERR_NO_MEMORY, module, __LINE__, "");
    const int rehearsed = writer(nowhere, image, 1, control);
    std::fclose(nowhere);
    if (rehearsed && !sized) return true; // a frame without rows or columns that the format writes
    if (rehearsed) refuse(name, VEK_ERR_INCOMPATIBLE, module, __LINE__, "the format does not take this image");
    return false;
}

int write_emptied(const WrittenFile& target, StreamWriter writer, Vek_Image* image,
                  const Vek_ImageWriteControl* control, const char* name, const char* module) {
    return write_opened(target, false, writer, image, control, name, module);
}

int write_file_new(const WrittenFile& target, StreamWriter writer, Vek_Image* image,
                   const Vek_ImageWriteControl* control, const char* name, const char* module) {
    return with_cancellation_held_off([&]() -> int {
        if (target.query()) return writer(nullptr, image, 0, control);
        vek_write_verdict_begin();
        if (!format_takes(writer, image, control, name, module)) return 0;
        return through_allowed(target, kWritesInOrder, PathOpen::writes, name, module, [&](const WrittenFile& file) {
            if (!made_first(file, control)) return write_opened(file, false, writer, image, control, name, module);
            const char* what = control && control->single_field ? "the image written for the field" : "the new frame";
            const auto make = [&](const WrittenFile& scratch) {
                return write_opened(scratch, false, writer, image, control, name, module);
            };
            return rewrite_reserved(file, what, make, name, module);
        });
    });
}

int write_file_field(const WrittenFile& target, const FieldInPlace& format, Vek_Image* image,
                     const Vek_ImageWriteControl* control, const char* name, const char* module) {
    return with_cancellation_held_off([&]() -> int {
        if (!(control && control->single_field) || target.query())
            return write_file_new(target, format.writer, image, control, name, module);
        SignalsHeldBack signals;
        vek_write_verdict_begin();
        if (!format_takes(format.writer, image, control, name, module)) return 0;
        return through_allowed(target, kFieldUses, PathOpen::reads_frame, name, module, [&](const WrittenFile& file) {
            return write_field_locked(file, signals, name, module,
                                      [&] { return write_field_or_frame(file, format, image, control, name, module); });
        });
    });
}

int write_merging(const WrittenFile& target, Vek_Image* image, const Vek_ImageWriteControl* control,
                  const FieldMerge& merge, const char* name, const char* module) {
    return with_cancellation_held_off([&]() -> int {
        if (target.query()) return merge.takes(image, control, nullptr, module);
        std::optional<SignalsHeldBack> signals;
        if (control && control->single_field) signals.emplace(); // until the field's lock is held
        vek_write_verdict_begin();
        if (!merge.takes(image, control, name, module)) return 0;
        if (signals) {
            const bool refused_alone = merge.without_frame == WithoutFrame::refused;
            const MergeOf way{merge.read_frame, merge.write_image, nullptr, merge.without_frame};
            return through_allowed(target, kFieldUses,
                                   refused_alone ? PathOpen::reads_existing_frame : PathOpen::reads_frame, name, module,
                                   [&](const WrittenFile& file) {
                                       return write_field_locked(file, *signals, name, module, [&] {
                                           return write_field_merged(file, image, control, way, name, module);
                                       });
                                   });
        }
        // A FIFO takes no TIFF frame, and its open would wait for a reader.
        const unsigned uses = merge.places_anywhere ? unsigned(kPlacesAnywhere) : unsigned(kWritesInOrder);
        return through_allowed(target, uses, merge.places_anywhere ? PathOpen::writes_anywhere : PathOpen::writes, name,
                               module, [&](const WrittenFile& file) {
                                   if (!made_first(file, control))
                                       return merge.write_image(file, image, control, name, module);
                                   return rewrite_reserved(
                                       file, "the new frame",
                                       [&](const WrittenFile& scratch) {
                                           return merge.write_image(scratch, image, control, name, module);
                                       },
                                       name, module);
                               });
    });
}

namespace {

// A field of a format that rewrites fields in place, through a descriptor that may read the frame its file holds:
// its rows rewritten in place where the file is exactly the frame this write makes, else merged as a merging format
// merges (a frame another program wrote, whose rows are stored otherwise, or one with bytes after it). The file is
// locked and judged by the caller.
int write_field_or_frame(const WrittenFile& target, const FieldInPlace& format, Vek_Image* image,
                         const Vek_ImageWriteControl* control, const char* name, const char* module) {
    bool in_place = false;
    int unlooked;
    {
        FileLook look;
        if (FILE* existing = holds_bytes(target) ? open_present(target) : nullptr) {
            in_place = format.matches(existing, image, control);
            std::fclose(existing);
        }
        unlooked = look.failure();
    }
    if (unlooked) return refuse_unlooked(unlooked, name, module, __LINE__);
    if (in_place)
        return rewrite_in_place_allowed(target, format.writer, image, control, name, module) &&
               write_opened(target, true, format.writer, image, control, name, module);
    const MergeOf way{nullptr, nullptr, &format, WithoutFrame::field_alone};
    return write_field_merged(target, image, control, way, name, module);
}

} // namespace

} // namespace vek_io
