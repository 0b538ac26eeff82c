// The camera parameter set's getCamera: the cached path (ten key counts, eleven values, one 89-byte digest)
// against a rebuild of the same camera and against the bare SHA-1 of 89 bytes.
#include <benchmark/benchmark.h>

#include <openssl/sha.h>

#include "ek/base_clip_info.h"
#include "ek/camera_parameter_set.h"

namespace {

Ek_BaseClipInfo benchClip() {
    Ek_BaseClipInfo clip;
    clip.FrameWidth = 1920;
    clip.FrameHeight = 1080;
    clip.setFilmType(Ek::FilmType(36, 24));
    return clip;
}

void BM_GetCameraCached(benchmark::State& state) {
    Ek_CameraParameterSet set;
    set.m_Type.setValue(VEK_CAMERA_RADIAL_DISTORTION_2, 0);
    set.m_RadialK1.setValue(-0.1f, 0);
    const Ek_BaseClipInfo clip = benchClip();
    set.getCamera(0, &clip);
    for (auto _ : state) benchmark::DoNotOptimize(set.getCamera(7, &clip));
}
BENCHMARK(BM_GetCameraCached);

// Every call changes a coefficient, so every call builds.
void BM_GetCameraRebuilt(benchmark::State& state) {
    Ek_CameraParameterSet set;
    set.m_Type.setValue(VEK_CAMERA_RADIAL_DISTORTION_2, 0);
    const Ek_BaseClipInfo clip = benchClip();
    float k1 = -0.1f;
    for (auto _ : state) {
        k1 = -k1;
        set.m_RadialK1.setValue(k1, 0);
        benchmark::DoNotOptimize(set.getCamera(7, &clip));
    }
}
BENCHMARK(BM_GetCameraRebuilt);

void BM_Sha1Of89Bytes(benchmark::State& state) {
    unsigned char bytes[89] = {1};
    unsigned char digest[SHA_DIGEST_LENGTH];
    for (auto _ : state) {
        benchmark::DoNotOptimize(SHA1(bytes, sizeof bytes, digest));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Sha1Of89Bytes);

} // namespace
