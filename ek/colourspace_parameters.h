// A clip's colour-encoding settings and the nine look-up tables between file codes and working values.
#pragma once

#include <cstdint>
#include <memory>

#include "ek/ek_export.h"
#include "ek/enumerations.h"
#include "prm/parameter_set.h"

// An index map of a float encoding table: entries 0 to 32767 sample at the low step from the low offset,
// entries 32768 to 65535 at the high step; a value v belongs to entry (v - offset) * scale of its half.
struct EK_EXPORT Ek_FloatIndexMap {
    float lowScale = 0.0f;
    float lowOffset = 0.0f;
    float split = 0.0f;
    float highScale = 0.0f;
    float highOffset = 0.0f;
};

struct EK_EXPORT Ek_ColourspaceParameters : public Prm::ParameterSet {
    static constexpr uint64_t s_lutSize8 = 256;
    static constexpr uint64_t s_lutSize16 = 65536;

    Ek_ColourspaceParameters();
    // Copies settings, index maps and every table the source has.
    Ek_ColourspaceParameters(const Ek_ColourspaceParameters& source);
    Ek_ColourspaceParameters& operator=(const Ek_ColourspaceParameters& source);
    ~Ek_ColourspaceParameters() override;

    // Settings and index maps compared exactly; the tables and `tolerance` take no part.
    bool equals(const Ek_ColourspaceParameters& other, float tolerance) const;
    bool bConversionRequired() const;
    // Releases all nine tables.
    void releaseTables();

    _EK_COLORSPACE Colourspace;   // 0 power law, 1 log with reference points, 2 fixed log curve
    _EK_BOOL FloatFormat;
    _EK_BOOL _8BitFormat;         // the setting named 8BitFormat; an identifier cannot begin with a digit
    Vek_Type NativePixelType;
    float Gamma;
    float Offset;
    float RefWhite;
    float RefBlack;
    float SoftClip;

    std::unique_ptr<uint16_t[]> m_decode16;      // 1: 16-bit codes to 16-bit values
    std::unique_ptr<uint16_t[]> m_encode16;      // 2: 16-bit values to 16-bit codes
    std::unique_ptr<uint16_t[]> m_decode8;       // 3: 8-bit codes to 16-bit values (256 entries)
    std::unique_ptr<uint8_t[]> m_encode8;        // 4: 16-bit values to 8-bit codes
    std::unique_ptr<float[]> m_decode16Float;    // 5: 16-bit codes to floats
    std::unique_ptr<uint16_t[]> m_encodeFloat16; // 6: floats to 16-bit codes, through map A
    Ek_FloatIndexMap m_encodeFloat16Map;         // A
    std::unique_ptr<float[]> m_decode8Float;     // 7: 8-bit codes to floats (256 entries)
    std::unique_ptr<uint8_t[]> m_encodeFloat8;   // 8: floats to 8-bit codes, through map B
    Ek_FloatIndexMap m_encodeFloat8Map;          // B
    std::unique_ptr<float[]> m_halfTable;        // 9: half-float patterns to floats

private:
    // The set's text is its name line alone: no setting is registered as a parameter.
    void init();
    void copySettings(const Ek_ColourspaceParameters& source);
    // Every table the source has, or none when one cannot be allocated.
    void copyTables(const Ek_ColourspaceParameters& source);
};

// The builders of the tables.
class EK_EXPORT LookupTableHelperMethods {
public:
    // Releases the nine tables and, when a conversion is required, builds them in order: 3 and 4, 1 and 2,
    // 9 (power law only), 7 and 8, 5 and 6. A colour space outside 0 to 2, or a table that cannot be
    // allocated, leaves all nine absent.
    static void CreateLUTs(Ek_ColourspaceParameters& colourspace);
};
