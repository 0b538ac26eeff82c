// Reads with each allocation failing in turn, libtiff's and libjpeg's among them (they call malloc, past the
// library's allocator): the picture or the no-memory verdict, never a verdict of damage on a file that is whole.
// This program's own malloc, calloc and realloc fail the n-th allocation of a read; they take the place of every
// allocator in the program, so these tests are a program of their own, built without them under the sanitizers
// (whose allocators they would replace).
#include <fcntl.h>
#include <unistd.h>

#include <tiffio.h>

#include <cerrno>
#include <cstdlib>

#include "support/sanitizer_build.h"
#include "tests/vekmath/io/memory_headroom.h"
#include "tests/vekmath/io/tiff_jpeg_strip_files.h"
#include "vekmath/image/io/read_verdict.h"

namespace {
thread_local int64_t t_allocations_to_fail = 0; // the countdown: 1 fails the next allocation, 0 none
thread_local bool t_allocation_failed = false;

// Whether this allocation is the one the countdown fails; errno is then ENOMEM, as malloc leaves it.
bool fails_here() {
    if (t_allocations_to_fail <= 0 || --t_allocations_to_fail != 0) return false;
    t_allocation_failed = true;
    errno = ENOMEM;
    return true;
}
} // namespace

#if !defined(TERVO_TEST_ADDRESS_SANITIZER) && !defined(TERVO_TEST_THREAD_SANITIZER)
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t size) __THROW { return fails_here() ? nullptr : __libc_malloc(size); }
extern "C" void* calloc(size_t count, size_t size) __THROW {
    return fails_here() ? nullptr : __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) __THROW {
    return fails_here() ? nullptr : __libc_realloc(block, size);
}
#endif

using namespace io_test;

namespace {

// What a read short of memory may give: the picture (a bounds check that passes), or a refusal as no memory, in the
// verdict and the trace.
enum Outcome { kPicture = 0, kNoMemory = 1, kOther = 2 };

Outcome refusal() {
    bool no_memory_code = false;
    for (const vek_test::TraceEntry& entry : vek_test::trace()) no_memory_code |= entry.code == VEK_ERR_NO_MEMORY;
    return no_memory_code && vek_read_verdict_get()->kind == VEK_VERDICT_NO_MEMORY ? kNoMemory : kOther;
}

// The read's image (null where refused) against the clean read's: the picture or the refusal's outcome.
Outcome outcome_of(Vek_Image* read, const Vek_Image* clean) {
    bool same = read && read->height == clean->height && read->width == clean->width;
    for (uint32_t r = 0; same && r < clean->height; ++r) same = row_bytes(read, r) == row_bytes(clean, r);
    vek_image_free(read);
    return read ? (same ? kPicture : kOther) : refusal();
}

enum Form { kByPath, kByDescriptor, kBoundsCheck };
const char* const kFormNames[] = {"by path", "by descriptor", "the bounds check"};

// The read of `path` in `form` with its `n`-th allocation failing (none after it), then its outcome; plus 4 where
// the read made no n-th allocation.
int read_failing_at(Form form, const std::string& path, int64_t n, const Vek_Image* clean) {
    vek_err_flush_trace();
    const int fd = form == kByDescriptor ? open(path.c_str(), O_RDONLY) : -1;
    Vek_Image* read = nullptr;
    int passed = 0;
    t_allocation_failed = false;
    t_allocations_to_fail = n;
    switch (form) {
    case kByPath: read = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr); break;
    case kByDescriptor: read = vek_image_read_fd(fd, "the file", VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr); break;
    case kBoundsCheck: passed = vek_image_check_frame_bounds(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr); break;
    }
    t_allocations_to_fail = 0;
    if (fd >= 0) close(fd);
    const Outcome got = form == kBoundsCheck ? (passed == 1 ? kPicture : refusal()) : outcome_of(read, clean);
    return int(got) + (t_allocation_failed ? 0 : 4);
}

// Every allocation of the read fails in turn, each read in a child of its own (a read that fails ends nothing in
// this process). libtiff 4.5 copies the JPEG tables as it reads the directory and says nothing where that copy
// fails: the strips then decode without tables, which was judged as damage. A child ended by a signal is libtiff's
// own crash where an allocation fails, which nothing above it can avoid: counted apart.
TEST(ReadMalloc, EveryAllocationOfAJpegTiffReadFailingInTurnIsNoMemory) {
    if (!kAllocationsCanFail) GTEST_SKIP() << "the sanitizers' allocators stand in for this program's";
    QuietTiff quiet;
    vek_test::TraceOn trace_on;
    vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
    ScratchFolder folder;
    const std::string path = folder.file("jpeg.tif");
    tiff_jpeg_test::write_libtiff_jpeg_tiff(path, 64, 48);
    Vek_Image* clean = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
    ASSERT_NE(clean, nullptr);
    for (const Form form : {kByPath, kByDescriptor, kBoundsCheck}) {
        SCOPED_TRACE(kFormNames[form]);
        int counts[3] = {}, crashes = 0;
        bool struck = true;
        for (int64_t n = 1; struck; ++n) {
            ASSERT_LT(n, 400) << "the read never ran without a failure";
            const int status = status_in_child([&]() { return read_failing_at(form, path, n, clean); });
            ASSERT_GE(status, -1) << "no child";
            if (status < 0) {
                ++crashes;
                continue;
            }
            struck = status < 4;
            EXPECT_NE(status % 4, kOther) << "allocation " << n << ": neither the picture nor no memory";
            ++counts[status % 4];
        }
        EXPECT_GT(counts[kNoMemory], 10) << "the reader's, libtiff's and libjpeg's allocations among them";
        EXPECT_LT(crashes, counts[kNoMemory]);
    }
    vek_err_set_reporter(nullptr);
    vek_image_free(clean);
}

} // namespace
