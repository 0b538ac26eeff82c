// Linking edges into strings through a lookup image of their pixels, and the hysteresis on whole strings.
#include "vekmath/common/vek_err.h"
#include "vekmath/vision/canny_edge_detail.h"

namespace vek_canny {

namespace {

const char* const kModule = "vision\\canny_edge";

// (row offset, column offset) of directions east, north-east, ... south-east; rows grow downwards.
constexpr int kStep[8][2] = {{0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}};

// Per orientation bin, the direction along the edge with the gradient turned a quarter counter-clockwise
// (y up) and its two neighbours, nearest first.
constexpr int kBackward[37][3] = {
    {6, 5, 7}, {6, 7, 5}, {6, 7, 5}, {7, 6, 0}, {7, 6, 0}, {7, 0, 6}, {7, 0, 6}, {0, 7, 1}, {0, 7, 1}, {0, 7, 1},
    {0, 1, 7}, {0, 1, 7}, {1, 0, 2}, {1, 0, 2}, {1, 2, 0}, {1, 2, 0}, {2, 1, 3}, {2, 1, 3}, {2, 1, 3}, {2, 3, 1},
    {2, 3, 1}, {3, 2, 4}, {3, 2, 4}, {3, 4, 2}, {3, 4, 2}, {4, 3, 5}, {4, 3, 5}, {4, 3, 5}, {4, 5, 3}, {4, 5, 3},
    {5, 4, 6}, {5, 4, 6}, {5, 6, 4}, {5, 6, 4}, {6, 5, 7}, {6, 5, 7}, {6, 5, 7}};

struct ForwardTable {
    int directions[37][3];
    constexpr ForwardTable() : directions() {
        for (int b = 0; b < 37; ++b)
            for (int k = 0; k < 3; ++k) directions[b][k] = (kBackward[b][k] + 4) % 8;
    }
};
constexpr ForwardTable kForward;

// The edges by pixel; pixels outside the image hold none.
struct Lookup {
    Vek_Image* image;
    Vek_EdgeFeature* at(int64_t row, int64_t column) const {
        if (row < 0 || column < 0 || row >= int64_t(image->height) || column >= int64_t(image->width)) return nullptr;
        return reinterpret_cast<Vek_EdgeFeature* const*>(image->rows[row])[column];
    }
};

Vek_EdgeFeature* find_neighbour(const Vek_EdgeFeature* edge, const int* directions, const Lookup& lookup) {
    if (!directions) return nullptr;
    for (int k = 0; k < 3; ++k) {
        const int* step = kStep[directions[k]];
        if (Vek_EdgeFeature* found = lookup.at(int64_t(edge->row) + step[0], int64_t(edge->column) + step[1]))
            return found;
    }
    return nullptr;
}

Vek_EdgeFeature* find_forward_neighbour(const Vek_EdgeFeature* edge, const Lookup& lookup) {
    return find_neighbour(edge, forward_directions(edge->orientation_bin), lookup);
}

Vek_EdgeFeature* find_backward_neighbour(const Vek_EdgeFeature* edge, const Lookup& lookup) {
    return find_neighbour(edge, backward_directions(edge->orientation_bin), lookup);
}

// Appends free neighbours until none is found or the string closes on `target`; returns the target when it
// closed, null when it ended open.
Vek_EdgeFeature* follow_string_forward(Vek_EdgeFeature* target, Vek_EdgeFeature* candidate, const Lookup& lookup,
                                       Vek_EdgeString* string) {
    for (; candidate; candidate = find_forward_neighbour(candidate, lookup)) {
        if (candidate == target) {
            target->previous = string->last;
            string->last->next = target;
            string->last = target;
            return target;
        }
        if (candidate->status == VEK_EDGE_LINKED) return nullptr;
        string->last->next = candidate;
        candidate->previous = string->last;
        candidate->next = nullptr;
        candidate->status = VEK_EDGE_LINKED;
        string->last = candidate;
        ++string->length;
    }
    return nullptr;
}

Vek_EdgeFeature* follow_string_backward(Vek_EdgeFeature* target, Vek_EdgeFeature* candidate, const Lookup& lookup,
                                        Vek_EdgeString* string) {
    for (; candidate; candidate = find_backward_neighbour(candidate, lookup)) {
        if (candidate == target) {
            target->next = string->first;
            string->first->previous = target;
            string->first = target;
            return target;
        }
        if (candidate->status == VEK_EDGE_LINKED) return nullptr;
        string->first->previous = candidate;
        candidate->previous = nullptr;
        candidate->next = string->first;
        candidate->status = VEK_EDGE_LINKED;
        string->first = candidate;
        ++string->length;
    }
    return nullptr;
}

} // namespace

const int* backward_directions(int32_t bin) { return bin >= 0 && bin <= 36 ? kBackward[bin] : nullptr; }
const int* forward_directions(int32_t bin) { return bin >= 0 && bin <= 36 ? kForward.directions[bin] : nullptr; }

int link_edges(Vek_EdgeFeatureMap* map) {
    const char* const name = "link_edges";
    map->no_strings = 0;
    const uint32_t height = map->height, width = map->width;
    Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_P, height, width,
                                          uint32_t(uint64_t(width) * sizeof(void*)), 1, nullptr, 0, nullptr, 0);
    if (!image) {
        vek_err_pass(name, kModule, __LINE__);
        return 0;
    }
    image->fill_hook(image, static_cast<void*>(nullptr));
    const Lookup lookup{image};
    // From the last edge to the first, so that of two edges on one pixel the smaller index stays.
    for (uint32_t k = map->no_edges; k-- > 0;) {
        Vek_EdgeFeature* edge = map->edges + k;
        if (edge->row < height && edge->column < width)
            reinterpret_cast<Vek_EdgeFeature**>(image->rows[edge->row])[edge->column] = edge;
    }
    for (uint32_t k = map->no_edges; k-- > 0;) {
        Vek_EdgeFeature* seed = map->edges + k;
        if (seed->status == VEK_EDGE_LINKED) continue;
        Vek_EdgeString* string = vek_edge_feature_string_add(map, seed);
        if (!string) {
            vek_image_free(image);
            vek_err_pass(name, kModule, __LINE__);
            return 0;
        }
        seed->status = VEK_EDGE_LINKED;
        if (follow_string_forward(seed, find_forward_neighbour(seed, lookup), lookup, string)) continue;
        follow_string_backward(string->last, find_backward_neighbour(seed, lookup), lookup, string);
    }
    vek_image_free(image);
    return 1;
}

void threshold_strings(Vek_EdgeFeatureMap* map, float upper, uint32_t min_length) {
    for (uint32_t i = map->no_strings; i-- > 0;) {
        Vek_EdgeString* string = map->strings + i;
        bool strong = false;
        if (string->length >= min_length) {
            const Vek_EdgeFeature* edge = string->first;
            do {
                strong = edge->strength > upper;
                edge = edge->next;
            } while (!strong && edge && edge != string->first);
        }
        if (strong) {
            vek_edge_string_set_status(string, VEK_EDGE_LINKED);
            continue;
        }
        vek_edge_string_set_status(string, 0);
        map->strings[i] = map->strings[--map->no_strings];
    }
}

} // namespace vek_canny
