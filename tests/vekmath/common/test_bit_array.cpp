// Bit arrays: every operation against a std::vector<bool> model of all 32 * no_words bits (tail bits
// included), the documented edge cases, error codes and allocation failures.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/vek_trace.h"
#include "vekmath/common/bit_array.h"
#include "vekmath/common/memory_stack.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"

namespace {

using Bits = std::vector<bool>;
using ArrayPtr = std::unique_ptr<Vek_BitArray, decltype(&vek_bit_array_free)>;

// Takes over an array the library returned and releases it through vek_bit_array_free. A
// unique_ptr does not call its deleter on null, so the result of a refused operation can be
// wrapped too and then compared with nullptr.
ArrayPtr own(Vek_BitArray* array) { return ArrayPtr(array, &vek_bit_array_free); }

// With no record and no words given, both come from the heap. The tests count on the last word in
// use being zero after formation and set or fill the lower words themselves before checking them.
ArrayPtr heap_array(uint32_t no_bits) {
    ArrayPtr array = own(vek_bit_array_form_data(nullptr, nullptr, 0, no_bits));
    EXPECT_NE(array, nullptr);
    return array;
}

// All bits of the words in use, tail bits included.
Bits bits_of(const Vek_BitArray* array) {
    // The size is rounded up to whole words, so 40 bits give 64 entries. Index i is bit i % 32 of
    // word i / 32, lowest bit first: index 33 is bit 1 of word 1.
    Bits bits(size_t(array->no_words) * 32);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = (array->data[i / 32] >> (i % 32)) & 1u;
    return bits;
}

// The expected counterpart of bits_of, rounded up in the same way so that the two vectors compare
// equal in length: 10 bits give 32 entries. The indices may therefore name tail bits, 10 to 31
// here, but nothing past the last word.
Bits bits_with(uint32_t no_bits, std::initializer_list<uint32_t> set) {
    Bits bits(size_t((no_bits + 31) / 32) * 32);
    for (uint32_t i : set) bits[i] = true;
    return bits;
}

// Whole words are written, so the tail bits are random as well. The model tests need this: with a
// zero tail, an operation that mishandled bits beyond no_bits could go unnoticed.
ArrayPtr random_array(uint32_t no_bits, std::mt19937& rng) {
    ArrayPtr array = heap_array(no_bits);
    for (uint32_t k = 0; k < array->no_words; ++k) array->data[k] = uint32_t(rng());
    return array;
}

// Base of the tests here. Errors go to the trace, where a test checks them with expect_trace; that
// empties the trace, so a later count of 0 means that nothing unexpected was raised in between.
class BitArray : public testing::Test {
protected:
    // Built before the test body and destroyed after it, so each test begins with an empty trace,
    // and an allocation failure still set when an ASSERT leaves the body early does not reach the
    // next test.
    vek_test::TraceOn trace_on_;
    static constexpr const char* kStackModule = "common/memory_stack";
    // One record as a test expects it. The file defaults to the bit array module; only records
    // raised by the memory stack need to name kStackModule.
    struct Expected {
        std::string func;
        int code;
        const char* file = "common/bit_array";
    };
    // Checks the trace from the newest record down, then empties it.
    static void expect_trace(std::vector<Expected> expected) {
        // A failed ASSERT leaves only this helper, not the test, and does so before the flush, so
        // the unexpected records are still there for the checks that follow.
        ASSERT_EQ(vek_err_get_error_count(), int(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            // Records are numbered from the newest, and an inner function raises its error before
            // its caller does. Lists are therefore written outermost function first:
            // vek_bit_array_copy_q, then the vek_bit_array_set_size that made it fail.
            const vek_test::TraceEntry r = vek_test::trace_entry(int(i) + 1);
            EXPECT_EQ(r.name, expected[i].func) << "record " << i + 1;
            EXPECT_EQ(r.code, expected[i].code) << "record " << i + 1;
            EXPECT_EQ(r.file, expected[i].file) << "record " << i + 1;
        }
        vek_err_flush_trace();
    }
};

// ---- The model ------------------------------------------------------------------------------------

struct LogicalOp {
    // Also the middle part of the function names in the trace: the size mismatch test builds
    // "vek_bit_array_" + name + "_i" or "_s" from it, so it must match the library's spelling.
    const char* name;
    int (*in_place)(Vek_BitArray*, const Vek_BitArray*);
    Vek_BitArray* (*fresh)(const Vek_BitArray*, const Vek_BitArray*);
    // The truth table for one pair of bits. The model tests apply it to every bit of the words in
    // use, tail bits included.
    bool (*model)(bool, bool);
};

// The operand order matters for andnot, which keeps the bits of the first array that are clear in
// the second; the others give the same result either way round.
const LogicalOp kLogicalOps[] = {
    {"and", vek_bit_array_and_i, vek_bit_array_and_s, [](bool a, bool b) { return a && b; }},
    {"nand", vek_bit_array_nand_i, vek_bit_array_nand_s, [](bool a, bool b) { return !(a && b); }},
    {"or", vek_bit_array_or_i, vek_bit_array_or_s, [](bool a, bool b) { return a || b; }},
    {"eor", vek_bit_array_eor_i, vek_bit_array_eor_s, [](bool a, bool b) { return a != b; }},
    {"andnot", vek_bit_array_andnot_i, vek_bit_array_andnot_s, [](bool a, bool b) { return a && !b; }},
};

// A positive shift moves bits to higher indices. Tail bits move along, but the limit is no_bits
// and not the rounded size: with 10 bits in one word, a shift of 9 takes bit 8 to tail bit 17,
// while a shift of 10 clears everything.
Bits model_shift(const Bits& bits, uint32_t no_bits, int64_t shift) {
    Bits out(bits.size());
    if (uint64_t(shift < 0 ? -shift : shift) >= no_bits) return out;
    for (int64_t j = 0; j < int64_t(bits.size()); ++j) {
        // Each target bit looks up its source, so positions whose source lies outside the words
        // stay zero. Signed 64-bit indices let j - shift go below zero without wrapping.
        const int64_t from = j - shift;
        if (from >= 0 && from < int64_t(bits.size())) out[size_t(j)] = bits[size_t(from)];
    }
    return out;
}

// One dilation step: every bit takes its neighbours, except that the first tail bit spreads nowhere.
Bits model_dilate(Bits bits, uint32_t no_bits, int count) {
    const int64_t size = int64_t(bits.size());
    // When the bits fill whole words there is no tail, and index no_bits lies past the end of the
    // vector.
    const bool barrier = no_bits % 32 != 0;
    auto spreads = [&](const Bits& b, int64_t q) {
        // The first tail bit can be set but passes nothing on. With 10 bits and bit 9 set, step
        // one sets 8 and 10, step two sets 7 but not 11, since 11 could only come from 10.
        return q >= 0 && q < size && b[size_t(q)] && !(barrier && q == int64_t(no_bits));
    };
    for (int step = 0; step < count; ++step) {
        // Each step reads the old bits and writes a copy. Updating in place would let a bit set at
        // j - 1 spread to j in the same pass and run to the end in one step.
        Bits next = bits;
        for (int64_t j = 0; j < size; ++j)
            if (spreads(bits, j - 1) || spreads(bits, j + 1)) next[size_t(j)] = true;
        bits = next;
    }
    return bits;
}

// ---- Random comparison with the model ------------------------------------------------------------

class BitArrayModel : public BitArray {
protected:
    // The seed is fixed and gtest builds a new fixture for each test, so every run draws the same
    // sequence and the round number in a failure message is enough to find the case again.
    std::mt19937 rng_{20240611u};
    // A number from 0 to n - 1, and 0 for n = 0, where the remainder would divide by zero. Callers
    // write below(n + 1) where n itself must be possible.
    uint32_t below(uint32_t n) { return n == 0 ? 0 : uint32_t(rng_() % n); }
    // Six draws in ten give one of the sizes around a word boundary, one each; the other four give
    // a size from 0 to 199.
    uint32_t pick_size() {
        static const uint32_t fixed[] = {0, 1, 31, 32, 33, 95};
        const uint32_t r = below(10);
        return r < 6 ? fixed[r] : below(200);
    }
};

// Each round draws two arrays of one size and holds the whole-array operations against the model.
// The sources a and b stay as drawn throughout the round: in-place operations work on copies, so
// ma and mb remain valid.
TEST_F(BitArrayModel, WholeArrayOperations) {
    for (int round = 0; round < 400; ++round) {
        const uint32_t n = pick_size();
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << n << " bits");
        ArrayPtr a = random_array(n, rng_);
        ArrayPtr b = random_array(n, rng_);
        const Bits ma = bits_of(a.get()), mb = bits_of(b.get());

        const int value = int(below(2));
        ArrayPtr filled = own(vek_bit_array_copy_s(a.get()));
        EXPECT_EQ(vek_bit_array_fill(filled.get(), value), 1);
        // The tail is filled too: the expected vector has the size of the words in use, not n
        // bits.
        EXPECT_EQ(bits_of(filled.get()), Bits(ma.size(), value != 0));

        Bits inverted = ma;
        inverted.flip();
        ArrayPtr inv = own(vek_bit_array_invert_s(a.get()));
        EXPECT_EQ(bits_of(inv.get()), inverted);
        // Inverting the inverse in place must give back the original, which checks the in-place
        // form without a second expected value.
        EXPECT_EQ(vek_bit_array_invert_i(inv.get()), 1);
        EXPECT_EQ(bits_of(inv.get()), ma);

        for (const LogicalOp& op : kLogicalOps) {
            SCOPED_TRACE(op.name);
            Bits expected(ma.size());
            for (size_t i = 0; i < ma.size(); ++i) expected[i] = op.model(ma[i], mb[i]);
            ArrayPtr fresh = own(op.fresh(a.get(), b.get()));
            ASSERT_NE(fresh, nullptr);
            EXPECT_EQ(fresh->no_bits, n);
            EXPECT_EQ(bits_of(fresh.get()), expected);
            ArrayPtr in_place = own(vek_bit_array_copy_s(a.get()));
            EXPECT_EQ(op.in_place(in_place.get(), b.get()), 1);
            EXPECT_EQ(bits_of(in_place.get()), expected);
        }

        // Copy into a same-sized array overwrites every word in use, tail bits too.
        ArrayPtr copy = random_array(n, rng_);
        EXPECT_EQ(vek_bit_array_copy_q(a.get(), copy.get()), 1);
        EXPECT_EQ(bits_of(copy.get()), ma);

        // The shift runs from -n - 3 to n + 3, so it also reaches the width and goes past it on
        // both sides: for 10 bits, from -13 to 13.
        const int64_t shift = int64_t(below(2 * n + 7)) - int64_t(n) - 3;
        const Bits shifted = model_shift(ma, n, shift);
        ArrayPtr s = own(vek_bit_array_shift_s(a.get(), int(shift)));
        EXPECT_EQ(bits_of(s.get()), shifted) << "shift " << shift;
        ArrayPtr s_in_place = own(vek_bit_array_copy_s(a.get()));
        // Source and destination are the same array, so a word must not be overwritten while its
        // old value is still needed for another.
        EXPECT_EQ(vek_bit_array_shift_q(s_in_place.get(), int(shift), s_in_place.get()), 1);
        EXPECT_EQ(bits_of(s_in_place.get()), shifted) << "shift " << shift;

        // Sparse sources show the spreading; dense ones saturate at once.
        ArrayPtr sparse = own(vek_bit_array_and_s(a.get(), b.get()));
        // After two ANDs of random words about one bit in eight is left. The temporary array lives
        // until the end of the full expression, so the pointer from get() is valid during the
        // call.
        vek_bit_array_and_i(sparse.get(), random_array(n, rng_).get());
        const int count = int(below(6));
        ArrayPtr d = own(vek_bit_array_dilate_s(sparse.get(), count));
        // The model must read sparse before the next call dilates it in place; after that, d
        // serves as the reference.
        EXPECT_EQ(bits_of(d.get()), model_dilate(bits_of(sparse.get()), n, count)) << "count " << count;
        EXPECT_EQ(vek_bit_array_dilate_q(sparse.get(), count, sparse.get()), 1);
        EXPECT_EQ(bits_of(sparse.get()), bits_of(d.get()));

        // Highest set bit of the first word that is not zero, tail bits included.
        uint32_t expected_set = 0xFFFFFFFFu;
        // The first set bit fixes the word, and the inner loop then takes the highest set bit in
        // that word. With bits 35 and 39 set, i stops at 35, the word is 1 and the result is 39.
        // The value stays 0xFFFFFFFF where no bit is set.
        for (size_t i = 0; i < ma.size(); ++i) {
            if (!ma[i]) continue;
            const size_t word = i / 32;
            expected_set = uint32_t(word * 32);
            for (size_t j = word * 32; j < word * 32 + 32; ++j)
                if (ma[j]) expected_set = uint32_t(j);
            break;
        }
        EXPECT_EQ(vek_bit_array_find_set_bit(a.get()), expected_set);
    }
    EXPECT_EQ(vek_err_get_error_count(), 0);
}

// Checks filling, inverting and copying of a run of bits. The expected vectors start as copies of
// the whole words, so a change outside the run, in the tail as well, fails the comparison.
TEST_F(BitArrayModel, RunOperationsTouchOnlyTheirRun) {
    for (int round = 0; round < 600; ++round) {
        const uint32_t n = pick_size();
        const uint32_t m = pick_size();
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << n << " and " << m << " bits");
        ArrayPtr a = random_array(n, rng_);
        const Bits ma = bits_of(a.get());

        // The offset may equal n and the count may be 0, so empty runs, also at the very end, are
        // drawn along with runs that reach the last array bit.
        const uint32_t offset = below(n + 1);
        const uint32_t count = below(n - offset + 1);
        const int value = int(below(2));
        Bits filled = ma, inverted = ma;
        for (uint32_t i = offset; i < offset + count; ++i) {
            filled[i] = value != 0;
            inverted[i] = !inverted[i];
        }
        ArrayPtr f = own(vek_bit_array_copy_s(a.get()));
        EXPECT_EQ(vek_bit_array_fill_range(f.get(), offset, count, value), 1);
        EXPECT_EQ(bits_of(f.get()), filled) << offset << "+" << count;
        EXPECT_EQ(vek_bit_array_invert_range(a.get(), offset, count), 1);
        EXPECT_EQ(bits_of(a.get()), inverted) << offset << "+" << count;

        // Between two arrays at unrelated offsets.
        ArrayPtr src = random_array(n, rng_);
        ArrayPtr dst = random_array(m, rng_);
        const Bits ms = bits_of(src.get());
        Bits md = bits_of(dst.get());
        // The length is limited by the shorter array, and each offset is then drawn from what is
        // left, so both runs stay inside their array's bits.
        const uint32_t len = below(std::min(n, m) + 1);
        const uint32_t so = below(n - len + 1), dof = below(m - len + 1);
        for (uint32_t k = 0; k < len; ++k) md[dof + k] = ms[so + k];
        EXPECT_EQ(vek_bit_array_copy_range(src.get(), so, dst.get(), dof, len), 1);
        EXPECT_EQ(bits_of(dst.get()), md) << so << " -> " << dof << ", " << len << " bits";

        // Within one array, the runs overlapping, in either direction.
        ArrayPtr same = random_array(n, rng_);
        Bits msame = bits_of(same.get());
        const uint32_t len2 = below(n + 1);
        const uint32_t so2 = below(n - len2 + 1), do2 = below(n - len2 + 1);
        // The expected result reads from an untouched copy, as memmove would. With overlapping
        // runs, a copy in the wrong direction would read bits it had already replaced.
        const Bits before = msame;
        for (uint32_t k = 0; k < len2; ++k) msame[do2 + k] = before[so2 + k];
        EXPECT_EQ(vek_bit_array_copy_range(same.get(), so2, same.get(), do2, len2), 1);
        EXPECT_EQ(bits_of(same.get()), msame) << so2 << " -> " << do2 << ", " << len2 << " bits (same array)";
    }
}

TEST_F(BitArrayModel, ExpandPlacesSourceBitsUnderTheMask) {
    for (int round = 0; round < 300; ++round) {
        const uint32_t n = pick_size();
        SCOPED_TRACE(testing::Message() << "round " << round << ", mask of " << n << " bits");
        ArrayPtr mask = random_array(n, rng_);
        const Bits mm = bits_of(mask.get());
        // The source must have exactly as many bits as the mask has set, or the expansion is
        // refused. Only the first n mask bits are counted, though the mask's tail is random here.
        uint32_t set = 0;
        for (uint32_t i = 0; i < n; ++i) set += mm[i];
        ArrayPtr source = random_array(set, rng_);
        const Bits msrc = bits_of(source.get());

        // Positions the mask leaves clear, and the whole tail, must come out zero. A set mask bit
        // takes the next source bit in order, so k moves on only there.
        Bits expected(mm.size());
        for (uint32_t i = 0, k = 0; i < n; ++i)
            if (mm[i]) expected[i] = msrc[k++];

        ArrayPtr fresh = own(vek_bit_array_expand_s(source.get(), mask.get()));
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(bits_of(fresh.get()), expected);
        ArrayPtr formed = own(vek_bit_array_expand_q(source.get(), mask.get(), nullptr));
        ASSERT_NE(formed, nullptr);
        EXPECT_EQ(bits_of(formed.get()), expected);
        // A heap destination of another size is resized to the mask and cleared first.
        ArrayPtr given = random_array(pick_size(), rng_);
        // The call returns the destination it was given. The pointer is only compared and not
        // passed to own, because given already owns the array and it would be released twice.
        ASSERT_EQ(vek_bit_array_expand_q(source.get(), mask.get(), given.get()), given.get());
        EXPECT_EQ(given->no_bits, n);
        EXPECT_EQ(bits_of(given.get()), expected);
    }
}

// ---- Formation, resizing and release ---------------------------------------------------------------

TEST_F(BitArray, ZeroBitsHoldNoWordsAndOperationsChangeNothing) {
    ArrayPtr a = heap_array(0);
    EXPECT_EQ(a->data, nullptr);
    EXPECT_EQ(a->no_words, 0u);
    EXPECT_EQ(a->words_alloc, 0u);
    EXPECT_EQ(a->data_owned, 0u);
    EXPECT_EQ(a->record_owned, 1u);
    ArrayPtr b = heap_array(0);
    EXPECT_EQ(vek_bit_array_fill(a.get(), 1), 1);
    EXPECT_EQ(vek_bit_array_invert_i(a.get()), 1);
    for (const LogicalOp& op : kLogicalOps) {
        EXPECT_EQ(op.in_place(a.get(), b.get()), 1);
        EXPECT_NE(own(op.fresh(a.get(), b.get())), nullptr);
    }
    EXPECT_EQ(vek_bit_array_dilate_q(a.get(), 3, a.get()), 1);
    EXPECT_EQ(vek_bit_array_shift_q(a.get(), 5, a.get()), 1);
    EXPECT_EQ(vek_bit_array_shift_up_i(a.get(), 7), 1);
    EXPECT_EQ(vek_bit_array_find_set_bit(a.get()), 0xFFFFFFFFu);
    EXPECT_EQ(a->data, nullptr);
    EXPECT_EQ(vek_err_get_error_count(), 0);
}

TEST_F(BitArray, FormsOverCallerWords) {
    // All ones, so that a word the formation writes to shows up. Over two words with 40 bits, only
    // the last word in use is cleared: words[0] keeps its ones, and words[2] lies outside the
    // array.
    uint32_t words[5] = {~0u, ~0u, ~0u, ~0u, ~0u};
    Vek_BitArray record;
    ASSERT_EQ(vek_bit_array_form_data(&record, words, 2, 40), &record);
    EXPECT_EQ(record.data, words);
    EXPECT_EQ(record.no_words, 2u);
    EXPECT_EQ(record.words_alloc, 2u);
    EXPECT_EQ(record.data_owned, 0u);
    EXPECT_EQ(record.record_owned, 0u);
    EXPECT_EQ(record.memory_stack, nullptr);
    EXPECT_EQ(words[0], ~0u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], ~0u);

    ASSERT_EQ(vek_bit_array_form_data(&record, words, 5, 40), &record);
    EXPECT_EQ(record.words_alloc, 5u);
    // Zero bits over given words keep the words but use none.
    ASSERT_EQ(vek_bit_array_form_data(&record, words, 0, 0), &record);
    EXPECT_EQ(record.data, words);
    EXPECT_EQ(record.no_words, 0u);

    // Too few words: refused, and a record allocated for the attempt is released again.
    EXPECT_EQ(vek_bit_array_form_data(&record, words, 1, 40), nullptr);
    expect_trace({{"vek_bit_array_form_data", VEK_ERR_INCOMPATIBLE}});
    EXPECT_EQ(vek_bit_array_form_data(nullptr, words, 1, 40), nullptr);
    expect_trace({{"vek_bit_array_form_data", VEK_ERR_INCOMPATIBLE}});
    // The word count of the largest bit count is 2^27, not a wrapped-around 0.
    EXPECT_EQ(vek_bit_array_form_data(nullptr, words, 5, 0xFFFFFFFFu), nullptr);
    expect_trace({{"vek_bit_array_form_data", VEK_ERR_INCOMPATIBLE}});
    ASSERT_EQ(vek_bit_array_form_data(&record, words, 5, 32), &record);
    // A word count wrapped round to 0 would fit the five words and the resize would succeed. The
    // real count does not fit, and words of the caller cannot be grown.
    EXPECT_EQ(vek_bit_array_set_size(&record, 0xFFFFFFFFu), 0);
    expect_trace({{"vek_bit_array_set_size", VEK_ERR_NOT_OWNED}});
}

TEST_F(BitArray, ResizeGrowsOwnedWordsOnly) {
    ArrayPtr a = heap_array(40);
    a->data[0] = 0x11111111u;
    a->data[1] = 0x22;
    // From 40 to 100 bits is from 2 to 4 words; the two old words must survive the move to a
    // larger allocation.
    ASSERT_EQ(vek_bit_array_set_size(a.get(), 100), 1);
    EXPECT_EQ(a->no_words, 4u);
    EXPECT_EQ(a->words_alloc, 4u);
    EXPECT_EQ(a->data[0], 0x11111111u);
    EXPECT_EQ(a->data[1], 0x22u);
    a->data[2] = 0x33;
    a->data[3] = 0x44;

    // Shrinking keeps the allocation and zeroes the new last word.
    ASSERT_EQ(vek_bit_array_set_size(a.get(), 60), 1);
    EXPECT_EQ(a->no_bits, 60u);
    EXPECT_EQ(a->no_words, 2u);
    EXPECT_EQ(a->words_alloc, 4u);
    EXPECT_EQ(a->data[0], 0x11111111u);
    // The whole last word is cleared, not just its tail: 60 bits end in word 1, so its 0x22 is
    // lost.
    EXPECT_EQ(a->data[1], 0u);
    // Growing within the allocation keeps the lower words.
    ASSERT_EQ(vek_bit_array_set_size(a.get(), 128), 1);
    EXPECT_EQ(a->data[2], 0x33u);
    // Word 3 held 0x44 before the shrink. It is the last word in use again, so it is cleared,
    // while word 2 still has its old value.
    EXPECT_EQ(a->data[3], 0u);

    // The heap refuses: reported with the bytes asked for, array as it was.
    ArrayPtr c = heap_array(40);
    uint32_t* words = c->data;
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_bit_array_set_size(c.get(), 100), 0);
    vek_detail::set_allocation_failure(0);
    ASSERT_EQ(vek_err_get_error_count(), 1);
    // Growing to 100 bits asks for 4 words of 4 bytes, 16 in all. This has to be read before
    // expect_trace, which empties the trace.
    EXPECT_EQ(vek_test::trace_entry(1).number, 16);
    expect_trace({{"vek_bit_array_set_size", VEK_ERR_NO_MEMORY}});
    EXPECT_EQ(c->data, words);
    EXPECT_EQ(c->no_bits, 40u);
    EXPECT_EQ(c->no_words, 2u);
    EXPECT_EQ(c->words_alloc, 2u);

    // Having no words at all is not having someone else's: a zero-bit heap array grows and then owns its words.
    ArrayPtr empty = heap_array(0);
    ASSERT_EQ(vek_bit_array_set_size(empty.get(), 40), 1);
    EXPECT_EQ(empty->data_owned, 1u);
    EXPECT_EQ(empty->words_alloc, 2u);
    EXPECT_EQ(empty->data[1], 0u);

    // Caller words: growth within them succeeds, beyond them is refused and changes nothing.
    uint32_t own_words[3] = {1, 2, 3};
    Vek_BitArray record;
    vek_bit_array_form_data(&record, own_words, 3, 40);
    // 96 bits fill the three given words exactly, and the last of them goes from 3 to 0. One bit
    // more would need a fourth word.
    ASSERT_EQ(vek_bit_array_set_size(&record, 96), 1);
    EXPECT_EQ(own_words[2], 0u);
    EXPECT_EQ(vek_bit_array_set_size(&record, 97), 0);
    expect_trace({{"vek_bit_array_set_size", VEK_ERR_NOT_OWNED}});
    EXPECT_EQ(record.no_bits, 96u);
    EXPECT_EQ(record.data, own_words);
}

TEST_F(BitArray, CopyKeepsLargerDestinationAndResizesSmallerOne) {
    ArrayPtr source = heap_array(40);
    source->data[0] = 0xAAAAAAAAu;
    source->data[1] = 0xBBu;
    ArrayPtr wide = heap_array(100);
    for (uint32_t k = 0; k < 4; ++k) wide->data[k] = 0xC0 + k;
    ASSERT_EQ(vek_bit_array_copy_q(source.get(), wide.get()), 1);
    EXPECT_EQ(wide->no_bits, 100u);
    EXPECT_EQ(wide->data[0], 0xAAAAAAAAu);
    // Words are copied whole, so 0xC1 is replaced completely even though only bits 32 to 39 belong
    // to the source. Words 2 and 3 lie beyond the source and stay.
    EXPECT_EQ(wide->data[1], 0xBBu);
    EXPECT_EQ(wide->data[2], 0xC2u);
    EXPECT_EQ(wide->data[3], 0xC3u);

    ArrayPtr narrow = heap_array(10);
    ASSERT_EQ(vek_bit_array_copy_q(wide.get(), narrow.get()), 1);
    EXPECT_EQ(narrow->no_bits, 100u);
    EXPECT_EQ(bits_of(narrow.get()), bits_of(wide.get()));

    // A destination over caller words cannot grow: the resize failure is passed up.
    uint32_t word = 0;
    Vek_BitArray record;
    vek_bit_array_form_data(&record, &word, 1, 10);
    // Set after the formation, which clears the last word in use; the 7 then shows that the
    // refused copy wrote nothing.
    word = 7;
    EXPECT_EQ(vek_bit_array_copy_q(source.get(), &record), 0);
    expect_trace({{"vek_bit_array_copy_q", VEK_ERR_FAILURE}, {"vek_bit_array_set_size", VEK_ERR_NOT_OWNED}});
    EXPECT_EQ(word, 7u);
    EXPECT_EQ(record.no_bits, 10u);
    EXPECT_EQ(vek_bit_array_dilate_q(source.get(), 1, &record), 0);
    expect_trace({{"vek_bit_array_dilate_q", VEK_ERR_FAILURE},
                  {"vek_bit_array_copy_q", VEK_ERR_FAILURE},
                  {"vek_bit_array_set_size", VEK_ERR_NOT_OWNED}});
    EXPECT_EQ(vek_bit_array_shift_q(source.get(), 1, &record), 0);
    expect_trace({{"vek_bit_array_shift_q", VEK_ERR_FAILURE},
                  {"vek_bit_array_copy_q", VEK_ERR_FAILURE},
                  {"vek_bit_array_set_size", VEK_ERR_NOT_OWNED}});
}

// ---- Documented cases of the word-level operations -------------------------------------------------

TEST_F(BitArray, DilationNeverLetsATailBitIn) {
    struct Case {
        std::initializer_list<uint32_t> set;
        int count;
        std::initializer_list<uint32_t> expected;
    } const cases[] = {
        {{5}, 1, {4, 5, 6}},
        {{5}, 2, {3, 4, 5, 6, 7}},
        {{9}, 1, {8, 9, 10}},       // the first tail bit is set, as a stored bit
        {{10}, 40, {10}},           // the first tail bit alone reaches no array bit
        {{11}, 1, {10, 11, 12}},    // other tail bits spread within the tail
        {{0}, -3, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count);
        ArrayPtr a = heap_array(10);
        // Relies on the single word being zero after formation.
        for (uint32_t i : c.set) a->data[0] |= 1u << i;
        ASSERT_EQ(vek_bit_array_dilate_q(a.get(), c.count, a.get()), 1);
        EXPECT_EQ(bits_of(a.get()), bits_with(10, c.expected));
    }
    // A huge count ends at once in the saturated state: every array bit and the first tail bit.
    ArrayPtr a = heap_array(10);
    a->data[0] = 1u << 5;
    ASSERT_EQ(vek_bit_array_dilate_q(a.get(), INT_MAX, a.get()), 1);
    // Bits 0 to 10. Bit 5 reaches bit 0 and bit 10 after five steps; 10 is the first tail bit and
    // passes nothing on, so further steps change nothing.
    EXPECT_EQ(a->data[0], 0x7FFu);
    // Across words: bit 31 and bit 32 reach each other.
    ArrayPtr w = heap_array(64);
    w->data[0] = 1u << 31;
    ASSERT_EQ(vek_bit_array_dilate_step(w.get()), 1);
    // Bit 31 spreads to 30 and, across the boundary, to 32, which is bit 0 of the second word.
    EXPECT_EQ(w->data[0], 3u << 30);
    EXPECT_EQ(w->data[1], 1u);
}

TEST_F(BitArray, ShiftsMoveTailBitsWithTheArray) {
    struct Case {
        std::initializer_list<uint32_t> set;
        // Starts from a word of all ones, tail included. Shifted by -2, ones from the tail move
        // down into the array and zeros enter at bits 30 and 31, so 0 to 29 remain set.
        bool filled;
        int shift;
        std::initializer_list<uint32_t> expected;
    } const cases[] = {
        {{0, 8}, false, 3, {3, 11}},
        {{0, 8}, false, -8, {0}},
        {{0, 8}, false, 10, {}},
        {{0, 8}, false, -10, {}},
        {{0, 8}, false, INT_MIN, {}},
        {{0, 8}, false, INT_MAX, {}},
        {{}, true, -2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                        25, 26, 27, 28, 29}},
        {{}, true, -10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.shift);
        ArrayPtr a = heap_array(10);
        vek_bit_array_fill(a.get(), c.filled);
        for (uint32_t i : c.set) a->data[0] |= 1u << i;
        ArrayPtr s = own(vek_bit_array_shift_s(a.get(), c.shift));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(bits_of(s.get()), bits_with(10, c.expected));
    }
    // The in-place shifts called directly with the whole width or more clear the words, no further.
    ArrayPtr a = heap_array(64);
    a->data[0] = a->data[1] = ~0u;
    EXPECT_EQ(vek_bit_array_shift_up_i(a.get(), 64), 1);
    EXPECT_EQ(a->data[0] | a->data[1], 0u);
    a->data[0] = a->data[1] = ~0u;
    EXPECT_EQ(vek_bit_array_shift_down_i(a.get(), 0xFFFFFFFFu), 1);
    EXPECT_EQ(a->data[0] | a->data[1], 0u);
    a->data[0] = 1;
    a->data[1] = 0x80000000u;
    // A shift by exactly one word: bit 0 arrives at bit 32 and the old bit 63 falls out. Shifting
    // a 32-bit value by 32 is undefined in C++, so this distance needs moving words, not bits
    // within a word.
    EXPECT_EQ(vek_bit_array_shift_up_i(a.get(), 32), 1);
    EXPECT_EQ(a->data[0], 0u);
    EXPECT_EQ(a->data[1], 1u);
    EXPECT_EQ(vek_bit_array_shift_down_i(a.get(), 32), 1);
    EXPECT_EQ(a->data[0], 1u);
    EXPECT_EQ(a->data[1], 0u);
}

TEST_F(BitArray, RunCasesAcrossWordBoundaries) {
    ArrayPtr a = heap_array(64);
    vek_bit_array_fill(a.get(), 0);
    // Bits 30 to 33: the top two of word 0 and the lowest two of word 1.
    vek_bit_array_fill_range(a.get(), 30, 4, 1);
    EXPECT_EQ(a->data[0], 3u << 30);
    EXPECT_EQ(a->data[1], 3u);
    vek_bit_array_fill_range(a.get(), 5, 0, 1);
    EXPECT_EQ(a->data[0], 3u << 30);
    vek_bit_array_fill_range(a.get(), 0, 64, 1);
    // The AND of the two words is all ones only if each of them is.
    EXPECT_EQ(a->data[0] & a->data[1], ~0u);

    ArrayPtr src = heap_array(128);
    vek_bit_array_fill(src.get(), 1);
    struct Case {
        uint32_t offset, count;
    } const cases[] = {{0, 40}, {32, 96}};
    for (const Case& c : cases) {
        // Longer than the source and cleared first, so that bits written past the end of the run
        // would show. The first run ends inside a word, the second covers whole words up to the
        // source's end.
        ArrayPtr dst = heap_array(160);
        vek_bit_array_fill(dst.get(), 0);
        vek_bit_array_copy_range(src.get(), c.offset, dst.get(), c.offset, c.count);
        Bits expected(160);
        for (uint32_t i = c.offset; i < c.offset + c.count; ++i) expected[i] = true;
        EXPECT_EQ(bits_of(dst.get()), expected) << c.offset << "+" << c.count;
    }
}

TEST_F(BitArray, ExpandCasesAndMismatch) {
    ArrayPtr source = heap_array(3);
    source->data[0] = 0b101;
    ArrayPtr mask = heap_array(4);
    mask->data[0] = 0b1011 | 0xF0; // the mask's tail bits do not count
    ArrayPtr out = own(vek_bit_array_expand_s(source.get(), mask.get()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->no_bits, 4u);
    // The mask selects positions 0, 1 and 3, and the source gives 1, 0, 1 in that order, so bits 0
    // and 3 are set.
    EXPECT_EQ(out->data[0], 0b1001u);

    ArrayPtr short_source = heap_array(2);
    // All ones, tail included, so the word does hold a third set bit. The refusal must come from
    // the bit count of 2 against the mask's three set bits.
    short_source->data[0] = ~0u;
    EXPECT_EQ(vek_bit_array_expand_q(short_source.get(), mask.get(), nullptr), nullptr);
    expect_trace({{"vek_bit_array_expand_q", VEK_ERR_INCOMPATIBLE}});
    EXPECT_EQ(vek_bit_array_expand_s(short_source.get(), mask.get()), nullptr);
    expect_trace({{"vek_bit_array_expand_s", VEK_ERR_FAILURE}, {"vek_bit_array_expand_q", VEK_ERR_INCOMPATIBLE}});
    ArrayPtr long_source = heap_array(4);
    EXPECT_EQ(vek_bit_array_expand_q(long_source.get(), mask.get(), out.get()), nullptr);
    expect_trace({{"vek_bit_array_expand_q", VEK_ERR_INCOMPATIBLE}});

    // A destination that would have to grow over caller words.
    uint32_t word = 0;
    Vek_BitArray record;
    vek_bit_array_form_data(&record, &word, 1, 0);
    ArrayPtr big_mask = heap_array(40);
    vek_bit_array_fill(big_mask.get(), 0);
    // An empty source matches a mask with no bit set, so the count check passes and the failure
    // comes from growing the destination from 0 to 40 bits.
    EXPECT_EQ(vek_bit_array_expand_q(heap_array(0).get(), big_mask.get(), &record), nullptr);
    expect_trace({{"vek_bit_array_expand_q", VEK_ERR_FAILURE}, {"vek_bit_array_set_size", VEK_ERR_NOT_OWNED}});
}

TEST_F(BitArray, LogicalOperationsRefuseDifferentSizes) {
    // Sizes of 10 and 11 bits both take one word, so comparing word counts would not tell them
    // apart.
    ArrayPtr ten = heap_array(10);
    ArrayPtr eleven = heap_array(11);
    ten->data[0] = 0x155;
    eleven->data[0] = 0x2AA;
    for (const LogicalOp& op : kLogicalOps) {
        EXPECT_EQ(op.in_place(ten.get(), eleven.get()), 0);
        expect_trace({{std::string("vek_bit_array_") + op.name + "_i", VEK_ERR_INCOMPATIBLE}});
        EXPECT_EQ(op.fresh(ten.get(), eleven.get()), nullptr);
        expect_trace({{std::string("vek_bit_array_") + op.name + "_s", VEK_ERR_INCOMPATIBLE}});
    }
    EXPECT_EQ(ten->data[0], 0x155u);
    EXPECT_EQ(eleven->data[0], 0x2AAu);
}

TEST_F(BitArray, FindSetBitReportsHighestBitOfFirstNonZeroWord) {
    ArrayPtr a = heap_array(70);
    vek_bit_array_fill(a.get(), 0);
    EXPECT_EQ(vek_bit_array_find_set_bit(a.get()), 0xFFFFFFFFu);
    a->data[2] = 1u << 20; // a tail bit
    // Tail bit 84 is bit 20 of word 2, 64 + 20. Once word 1 has bits 3 and 7 set, it comes first
    // and the answer is 32 + 7 = 39.
    EXPECT_EQ(vek_bit_array_find_set_bit(a.get()), 84u);
    a->data[1] = (1u << 3) | (1u << 7);
    EXPECT_EQ(vek_bit_array_find_set_bit(a.get()), 39u);
}

TEST_F(BitArray, PrintsBitZeroFirstAfterIndent) {
    struct Case {
        uint32_t no_bits;
        uint32_t word;
        int indent;
        const char* text;
    } const cases[] = {{5, 0b10110 | 0xE0, 2, "  01101\n"}, {0, 0, 3, "   \n"}, {3, 0b001, -4, "100\n"}};
    for (const Case& c : cases) {
        ArrayPtr a = heap_array(c.no_bits);
        if (a->data) a->data[0] = c.word;
        char* text = nullptr;
        size_t size = 0;
        FILE* stream = open_memstream(&text, &size);
        ASSERT_NE(stream, nullptr);
        vek_bit_array_fprint(stream, a.get(), c.indent);
        // Closing the stream brings text and size up to date, so it must come before they are
        // read. The buffer is then the caller's to free.
        std::fclose(stream);
        EXPECT_EQ(std::string(text, size), c.text);
        std::free(text);
    }
}

// ---- Memory stack arrays ---------------------------------------------------------------------------

TEST_F(BitArray, FormsOnAMemoryStackAndGivesItBack) {
    Vek_MemoryStack* stack = vek_memory_stack_form(nullptr, 2, 1024);
    ASSERT_NE(stack, nullptr);
    // Stack totals count 8-byte words, with two more for each piece. The record's size is rounded
    // up to such words; the two 32-bit words of a 40-bit array take one, which makes the 3 added
    // below.
    const uint64_t record_words = (sizeof(Vek_BitArray) + 7) / 8 + 2;

    Vek_BitArray* a = vek_bit_array_tform(stack, nullptr, 40);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->memory_stack, stack);
    EXPECT_EQ(a->record_owned, 1u);
    EXPECT_EQ(a->data_owned, 1u);
    EXPECT_EQ(a->words_alloc, 2u);
    EXPECT_EQ(a->data[1], 0u);
    EXPECT_EQ(vek_memory_stack_total(stack), record_words + 3);
    // Words on a stack never grow.
    EXPECT_EQ(vek_bit_array_set_size(a, 100), 0);
    expect_trace({{"vek_bit_array_set_size", VEK_ERR_NOT_OWNED}});

    // Zero bits take no piece for words, so releasing the array is harmless.
    Vek_BitArray* empty = vek_bit_array_tform(stack, nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(vek_memory_stack_total(stack), 2 * record_words + 3);
    Vek_BitArray record;
    ASSERT_EQ(vek_bit_array_tform(stack, &record, 0), &record);
    EXPECT_EQ(record.data, nullptr);
    EXPECT_EQ(record.record_owned, 0u);
    EXPECT_EQ(vek_memory_stack_total(stack), 2 * record_words + 3);
    // Releases in the reverse order of formation, with null ending the list. The record on the C++
    // stack holds no piece of the memory stack, so the other two bring the total to 0.
    vek_bit_array_free_va(&record, empty, a, nullptr);
    EXPECT_EQ(vek_memory_stack_total(stack), 0u);
    EXPECT_EQ(stack->used, 0);

    // Words refused by the stack: the failure is passed up and the record goes back.
    EXPECT_EQ(vek_bit_array_tform(stack, nullptr, 1024 * 8), nullptr);
    expect_trace({{"vek_bit_array_tform", VEK_ERR_FAILURE}, {"vek_ms_malloc", VEK_ERR_FAILURE, kStackModule}});
    // A total of 0 shows that the record's piece, taken before the words were refused, was given
    // back.
    EXPECT_EQ(vek_memory_stack_total(stack), 0u);
    EXPECT_EQ(stack->used, 0);
    vek_memory_stack_free(stack);
}

TEST_F(BitArray, StackRefusalsArePassedUp) {
    Vek_MemoryStack* stack = vek_memory_stack_form(nullptr, 1, 40); // 5 words: too small for a record
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(vek_bit_array_tform(stack, nullptr, 8), nullptr);
    expect_trace({{"vek_bit_array_tform", VEK_ERR_FAILURE}, {"vek_ms_malloc", VEK_ERR_FAILURE, kStackModule}});
    // A given record with words the stack refuses.
    Vek_BitArray record;
    // One 32-bit word rounds up to one 8-byte word, 3 with the two extra, which fits in 5. The 200
    // bits tried afterwards need 28 bytes, so 4 words and 6 with the extra.
    EXPECT_EQ(vek_bit_array_tform(stack, &record, 8), &record);
    vek_bit_array_free(&record);
    EXPECT_EQ(vek_bit_array_tform(stack, &record, 200), nullptr);
    expect_trace({{"vek_bit_array_tform", VEK_ERR_FAILURE}, {"vek_ms_malloc", VEK_ERR_FAILURE, kStackModule}});
    EXPECT_EQ(vek_memory_stack_total(stack), 0u);
    vek_memory_stack_free(stack);
}

// ---- Allocation failures ---------------------------------------------------------------------------

// Fails each allocation of an operation in turn until it gets through. Every failure must return the
// failure result, leave a trace ending in VEK_ERR_NO_MEMORY and leak nothing (checked by the sanitizer build).
TEST_F(BitArray, EveryAllocationFailureIsReportedAndLeaksNothing) {
    ArrayPtr a = heap_array(70);
    ArrayPtr mask = heap_array(70);
    vek_bit_array_fill(a.get(), 1);
    vek_bit_array_fill(mask.get(), 0);
    // Sets mask bits 3 to 69, which are 67, the size the source must have for the expansion to get
    // as far as allocating.
    vek_bit_array_fill_range(mask.get(), 3, 70 - 3, 1);
    ArrayPtr source67 = heap_array(67); // one bit for each set mask bit
    ArrayPtr grow_me = heap_array(5);   // a failed resize leaves it as it was, so it serves every attempt

    using Attempt = std::function<bool()>;
    struct Case {
        const char* name;
        Attempt attempt;
    };
    const std::vector<Case> cases = {
        {"form_data", [] { return own(vek_bit_array_form_data(nullptr, nullptr, 0, 70)) != nullptr; }},
        {"invert_s", [&] { return own(vek_bit_array_invert_s(a.get())) != nullptr; }},
        {"and_s", [&] { return own(vek_bit_array_and_s(a.get(), a.get())) != nullptr; }},
        {"andnot_s", [&] { return own(vek_bit_array_andnot_s(a.get(), a.get())) != nullptr; }},
        {"copy_s", [&] { return own(vek_bit_array_copy_s(a.get())) != nullptr; }},
        {"expand_q", [&] { return own(vek_bit_array_expand_q(source67.get(), mask.get(), nullptr)) != nullptr; }},
        {"expand_s", [&] { return own(vek_bit_array_expand_s(source67.get(), mask.get())) != nullptr; }},
        {"dilate_s", [&] { return own(vek_bit_array_dilate_s(a.get(), 2)) != nullptr; }},
        {"shift_s", [&] { return own(vek_bit_array_shift_s(a.get(), -3)) != nullptr; }},
        {"copy_q", [&] { return vek_bit_array_copy_q(a.get(), grow_me.get()) == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int failures = 0;
        // Attempt n fails the n-th allocation. An operation that makes two fails for n = 1 and n =
        // 2 and gets through at n = 3, which ends the loop.
        for (int n = 1; n < 20; ++n) {
            vek_err_flush_trace();
            vek_detail::set_allocation_failure(n);
            const bool ok = c.attempt();
            vek_detail::set_allocation_failure(0);
            if (ok) break;
            ++failures;
            const int count = vek_err_get_error_count();
            ASSERT_GE(count, 1);
            // The highest number is the oldest record, raised first and so closest to the failed
            // allocation; newer ones come from callers passing the failure up.
            EXPECT_EQ(vek_test::trace_entry(count).code, VEK_ERR_NO_MEMORY) << "allocation " << n;
        }
        // Without at least one failure, the injection never reached an allocation and the case
        // would have proved nothing.
        EXPECT_GE(failures, 1);
        // The trace was emptied before the last attempt, so this says that the success left no
        // record. It also fails if no attempt got through, as the last failure's records would
        // still be there.
        EXPECT_EQ(vek_err_get_error_count(), 0);
    }
}

} // namespace
