// Helpers of the halving and pyramid tests: images and masks from packed bytes and back, padded rows, random
// contents, and the numpy model run over a batch of cases.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "image_test_support.h"
#include "vekmath/image/image_pyramid.h"

namespace halving_test {

using Bytes = std::vector<unsigned char>;

inline uint32_t element_size(uint32_t type) {
    switch (type) {
    case VEK_TYPE_UC: return 1;
    case VEK_TYPE_S:
    case VEK_TYPE_US: return 2;
    case VEK_TYPE_UI:
    case VEK_TYPE_F: return 4;
    case VEK_TYPE_D: return 8;
    default: return 1; // one bit: a byte per pixel when packed
    }
}

inline uint32_t channels(uint32_t format) {
    switch (format) {
    case VEK_FORMAT_RGB:
    case VEK_FORMAT_BGR:
    case VEK_FORMAT_VFIELD3D: return 3;
    case VEK_FORMAT_RGBA:
    case VEK_FORMAT_BGRA: return 4;
    case VEK_FORMAT_VFIELD2D: return 2;
    default: return 1;
    }
}

inline bool bit_at(const Vek_Image* image, uint32_t r, uint64_t c) {
    return image->bit_rows[r].data[c / 32] >> (c % 32) & 1u;
}

inline void put_bit(Vek_Image* image, uint32_t r, uint64_t c, bool set) {
    uint32_t& word = image->bit_rows[r].data[c / 32];
    word = set ? word | 1u << (c % 32) : word & ~(1u << (c % 32));
}

// Packed rows of the image: its elements, or one byte (0 or 1) per pixel of a one-bit image.
inline Bytes pack(const Vek_Image* image) {
    Bytes out;
    if (image->type == VEK_TYPE_B) {
        for (uint32_t r = 0; r < image->height; ++r)
            for (uint32_t c = 0; c < image->width; ++c) out.push_back(bit_at(image, r, c) ? 1 : 0);
        return out;
    }
    const uint64_t row = vek_image_min_stride(image->format, image->type, image->width, 0);
    for (uint32_t r = 0; r < image->height; ++r) out.insert(out.end(), image->rows[r], image->rows[r] + row);
    return out;
}

// An image of the pair from packed bytes, each row padded with `padding` bytes of 0xA5 that must never count.
inline Vek_Image* unpack(uint32_t format, uint32_t type, uint32_t height, uint32_t width, const Bytes& bytes,
                         uint32_t padding = 0) {
    if (type == VEK_TYPE_B) padding = 4 * ((padding + 3) / 4); // one-bit rows are whole 32-bit words
    const uint64_t row = vek_image_min_stride(format, type, width, 0);
    Vek_Image* image = vek_image_form_gen(nullptr, format, type, height, width, uint32_t(row + padding), 1, nullptr,
                                          0, nullptr, 0);
    if (!image) return nullptr;
    if (image->pix_data) std::memset(image->pix_data, 0xA5, image->pix_data_size);
    if (type == VEK_TYPE_B) {
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t c = 0; c < width; ++c) put_bit(image, r, c, bytes[uint64_t(r) * width + c] != 0);
        return image;
    }
    if (row == 0) return image;
    for (uint32_t r = 0; r < height; ++r) std::memcpy(image->rows[r], bytes.data() + r * row, row);
    return image;
}

// Random elements of the type: integers over their whole range, floats of mixed magnitude.
inline Bytes random_elements(uint32_t type, uint64_t count, std::mt19937& random) {
    Bytes out(count * element_size(type));
    std::uniform_int_distribution<uint32_t> word;
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_int_distribution<int> exponent(-3, 12);
    for (uint64_t k = 0; k < count; ++k) {
        unsigned char* at = out.data() + k * element_size(type);
        if (type == VEK_TYPE_F) {
            const float value = float(normal(random) * std::pow(10.0, exponent(random)));
            std::memcpy(at, &value, 4);
        } else if (type == VEK_TYPE_D) {
            const double value = normal(random) * std::pow(10.0, exponent(random));
            std::memcpy(at, &value, 8);
        } else if (type == VEK_TYPE_B) {
            *at = word(random) & 1u;
        } else {
            const uint32_t value = word(random);
            std::memcpy(at, &value, element_size(type));
        }
    }
    return out;
}

// A one-bit mask, one byte per pixel, valid with probability `density`.
inline Bytes random_bits(uint64_t count, double density, std::mt19937& random) {
    std::bernoulli_distribution valid(density);
    Bytes out(count);
    for (auto& b : out) b = valid(random) ? 1 : 0;
    return out;
}

// 16-bit weights, zero with probability 0.4, else 1 .. largest.
inline Bytes random_weights(uint64_t count, uint32_t largest, std::mt19937& random) {
    std::bernoulli_distribution zero(0.4);
    std::uniform_int_distribution<uint32_t> weight(1, largest);
    Bytes out(2 * count);
    for (uint64_t k = 0; k < count; ++k) {
        const uint16_t w = zero(random) ? 0 : uint16_t(weight(random));
        std::memcpy(out.data() + 2 * k, &w, 2);
    }
    return out;
}

// One case for the numpy model: a halving (levels 0) or a pyramid build.
struct ModelCase {
    uint32_t format, type, height, width;
    uint32_t mask_kind; // 0 none, 1 one-bit, 2 weights
    int32_t mask_mode;
    uint32_t count_threshold, weight_threshold, levels;
    Bytes source, mask;
};

inline void put_words(Bytes& out, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w >> (8 * b)));
}

inline std::string temp_path(const std::string& tag) {
    return testing::TempDir() + "halving_" + std::to_string(::getpid()) + "_" + tag;
}

// Debian's interpreter, which the install script gives numpy (a python3 earlier on the PATH may lack it).
inline const char* kPython = "/usr/bin/python3";

inline bool model_available() {
    return std::system((std::string(kPython) + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0;
}

// Runs the numpy model over the cases; the outputs, concatenated in case order (see halving_model.py).
inline Bytes run_model(const std::vector<ModelCase>& cases) {
    Bytes input;
    for (const ModelCase& c : cases) {
        put_words(input, {c.levels ? 1u : 0u, c.format, c.type, channels(c.format), c.height, c.width, c.mask_kind,
                          uint32_t(c.mask_mode), c.count_threshold, c.weight_threshold, c.levels});
        input.insert(input.end(), c.source.begin(), c.source.end());
        input.insert(input.end(), c.mask.begin(), c.mask.end());
    }
    const std::string in_path = temp_path("cases.bin"), out_path = temp_path("results.bin");
    {
        std::ofstream out(in_path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
    }
    std::string script = __FILE__;
    script = script.substr(0, script.find_last_of('/') + 1) + "halving_model.py";
    const std::string command = std::string(kPython) + " " + script + " " + in_path + " " + out_path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out_path, std::ios::binary);
    Bytes results((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
    return results;
}

// Takes the next `count` bytes of the model's output.
struct ResultReader {
    const Bytes& bytes;
    uint64_t at = 0;
    Bytes next(uint64_t count) {
        if (at + count > bytes.size()) {
            ADD_FAILURE() << "model output ends early";
            return Bytes(count);
        }
        Bytes out(bytes.begin() + int64_t(at), bytes.begin() + int64_t(at + count));
        at += count;
        return out;
    }
};

} // namespace halving_test
