// Linking edges into strings through a lookup image of their pixels, and the hysteresis on whole strings.
#include <algorithm>
#include <functional>

#include "vekmath/common/vek_alloc.h"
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

// The edges by pixel; pixels outside the image hold none. Edges are sparse, so the lookup keeps their
// (row, column, index) keys sorted instead of a dense pixel image, which cost more in fresh pages than the
// linking itself, and the first key of every run of 32 columns of every row. Of two edges on one pixel the
// smaller index comes first and is the one found.
constexpr uint32_t kBlockShift = 5;

struct Lookup {
    Vek_EdgeFeature* edges = nullptr;
    uint32_t height = 0, width = 0, blocks = 0; // blocks per row
    uint32_t* block_starts = nullptr;           // height * blocks + 1 positions into keys
    uint64_t* keys = nullptr;                   // column << 32 | edge index, by row, then column and index
    Vek_EdgeFeature* at(int64_t row, int64_t column) const {
        if (row < 0 || column < 0 || row >= int64_t(height) || column >= int64_t(width)) return nullptr;
        const uint64_t block = uint64_t(row) * blocks + (uint64_t(column) >> kBlockShift);
        const uint64_t* last = keys + block_starts[block + 1];
        for (const uint64_t* key = keys + block_starts[block]; key != last; ++key) {
            const uint64_t found = *key >> 32;
            if (found == uint64_t(column)) return edges + uint32_t(*key);
            if (found > uint64_t(column)) break;
        }
        return nullptr;
    }
};

// Buckets the map's edges by row (counting sort), orders each row by column, then index, and marks the
// blocks' starts. 0 when out of memory.
bool build_lookup(const Vek_EdgeFeatureMap* map, Lookup* lookup) {
    const uint32_t height = map->height, width = map->width;
    lookup->edges = map->edges;
    lookup->height = height;
    lookup->width = width;
    lookup->blocks = uint32_t((uint64_t(width) + (1u << kBlockShift) - 1) >> kBlockShift);
    const uint64_t block_count = uint64_t(height) * lookup->blocks;
    auto* row_starts = static_cast<uint32_t*>(vek_alloc((uint64_t(height) + 1) * sizeof(uint32_t)));
    lookup->block_starts = static_cast<uint32_t*>(vek_alloc((block_count + 1) * sizeof(uint32_t)));
    lookup->keys = static_cast<uint64_t*>(vek_alloc((uint64_t(map->no_edges) + 1) * sizeof(uint64_t)));
    if (!row_starts || !lookup->block_starts || !lookup->keys) {
        vek_release(row_starts);
        return false;
    }
    uint32_t* starts = row_starts;
    std::fill(starts, starts + height + 1, 0u);
    for (uint32_t k = 0; k < map->no_edges; ++k) {
        const Vek_EdgeFeature& edge = map->edges[k];
        if (edge.row < height && edge.column < width) ++starts[edge.row + 1];
    }
    for (uint32_t r = 0; r < height; ++r) starts[r + 1] += starts[r];
    // starts[r] runs ahead as row r fills; afterwards it holds row r + 1's start, so shift back.
    for (uint32_t k = 0; k < map->no_edges; ++k) {
        const Vek_EdgeFeature& edge = map->edges[k];
        if (edge.row < height && edge.column < width)
            lookup->keys[starts[edge.row]++] = uint64_t(edge.column) << 32 | k;
    }
    for (uint32_t r = height; r > 0; --r) starts[r] = starts[r - 1];
    starts[0] = 0;
    for (uint32_t r = 0; r < height; ++r) {
        uint64_t* first = lookup->keys + starts[r];
        uint64_t* last = lookup->keys + starts[r + 1];
        // Suppression adds each row's edges right to left: a reversal usually sorts it.
        if (std::is_sorted(first, last, std::greater<uint64_t>()))
            std::reverse(first, last);
        else
            std::sort(first, last);
        uint32_t position = starts[r];
        for (uint32_t b = 0; b < lookup->blocks; ++b) {
            const uint64_t column = uint64_t(b) << kBlockShift;
            while (position < starts[r + 1] && (lookup->keys[position] >> 32) < column) ++position;
            lookup->block_starts[uint64_t(r) * lookup->blocks + b] = position;
        }
    }
    lookup->block_starts[block_count] = starts[height];
    vek_release(row_starts);
    return true;
}

void release_lookup(Lookup* lookup) {
    vek_release(lookup->block_starts);
    vek_release(lookup->keys);
}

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
    Lookup lookup;
    if (!build_lookup(map, &lookup)) {
        release_lookup(&lookup);
        vek_err_raise(name, VEK_ERR_NO_MEMORY, kModule, __LINE__);
        return 0;
    }
    for (uint32_t k = map->no_edges; k-- > 0;) {
        Vek_EdgeFeature* seed = map->edges + k;
        if (seed->status == VEK_EDGE_LINKED) continue;
        Vek_EdgeString* string = vek_edge_feature_string_add(map, seed);
        if (!string) {
            release_lookup(&lookup);
            vek_err_pass(name, kModule, __LINE__);
            return 0;
        }
        seed->status = VEK_EDGE_LINKED;
        if (follow_string_forward(seed, find_forward_neighbour(seed, lookup), lookup, string)) continue;
        follow_string_backward(string->last, find_backward_neighbour(seed, lookup), lookup, string);
    }
    release_lookup(&lookup);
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
