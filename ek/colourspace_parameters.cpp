// The colour-encoding settings: construction, copies with their tables, comparison, and the table builder entry.
#include "ek/colourspace_parameters.h"

#include <cmath>
#include <cstring>
#include <new>

#include "ek/lookup_table_detail.h"

namespace {

// False when the copy cannot be allocated.
template <typename E> bool copyTable(std::unique_ptr<E[]>& target, const std::unique_ptr<E[]>& source, uint64_t size)
{
    // A table the source lacks is dropped from the target as well and counts as success, so a copy
    // never keeps a table from its earlier state.
    if (!source) {
        target.reset();
        return true;
    }
    // Storage the target already has is written over in place. That holds because a given member
    // has the same number of entries in every object, the size CreateLUTs allocates.
    if (!target)
        target.reset(new (std::nothrow) E[size]);
    if (!target)
        return false;
    std::memcpy(target.get(), source.get(), size * sizeof(E));
    return true;
}

// Exact float comparison, so a map holding a NaN differs even from itself.
bool sameMap(const Ek_FloatIndexMap& a, const Ek_FloatIndexMap& b)
{
    return a.lowScale == b.lowScale && a.lowOffset == b.lowOffset && a.split == b.split &&
           a.highScale == b.highScale && a.highOffset == b.highOffset;
}

// The entries start without defined values, so a builder has to write them before anything reads
// them. Null means the allocation failed.
template <typename E>
std::unique_ptr<E[]> allocate(uint64_t size) {
    return std::unique_ptr<E[]>(new (std::nothrow) E[size]);
}

} // namespace

// These defaults need no conversion: power law, gamma 1 and FloatFormat 0 make bConversionRequired
// false, so CreateLUTs builds nothing until one of them changes.
Ek_ColourspaceParameters::Ek_ColourspaceParameters()
    : Prm::ParameterSet(QStringLiteral("Colorspace"), nullptr),
      Colourspace(_EK_COLORSPACE(0)),
      FloatFormat(_EK_BOOL(0)),
      _8BitFormat(_EK_BOOL(0)),
      NativePixelType(Vek_Type(17)),
      Gamma(1.0f),
      Offset(0.0f),
      RefWhite(685.0f),
      RefBlack(95.0f),
      SoftClip(0.0f)
{
    init();
}

// The names are set afresh here, whereas assignment takes them from the source. The settings have
// no initialisers, so copySettings has to assign each one.
Ek_ColourspaceParameters::Ek_ColourspaceParameters(const Ek_ColourspaceParameters& source)
    : Prm::ParameterSet(QStringLiteral("Colorspace"), nullptr)
{
    init();
    copySettings(source);
    copyTables(source);
}

Ek_ColourspaceParameters& Ek_ColourspaceParameters::operator=(const Ek_ColourspaceParameters& source)
{
    // Copying a table onto itself would hand memcpy overlapping ranges, which is undefined.
    if (this == &source)
        return *this;
    copyTables(source);
    copySettings(source);
    setDisplayName(source.displayName());
    setScriptName(source.scriptName());
    return *this;
}

Ek_ColourspaceParameters::~Ek_ColourspaceParameters() = default;

void Ek_ColourspaceParameters::init() {}

void Ek_ColourspaceParameters::copyTables(const Ek_ColourspaceParameters& source)
{
    // The chain stops at the first failed allocation, leaving new and old tables mixed until the
    // release below. Sizes follow the index: decode tables for 8-bit codes have 256 entries, while
    // encode8 and encodeFloat8 have 65536 although they hold bytes.
    const bool copied = copyTable(m_decode16, source.m_decode16, s_lutSize16) &&
                        copyTable(m_encode16, source.m_encode16, s_lutSize16) &&
                        copyTable(m_decode8, source.m_decode8, s_lutSize8) &&
                        copyTable(m_encode8, source.m_encode8, s_lutSize16) &&
                        copyTable(m_decode16Float, source.m_decode16Float, s_lutSize16) &&
                        copyTable(m_encodeFloat16, source.m_encodeFloat16, s_lutSize16) &&
                        copyTable(m_decode8Float, source.m_decode8Float, s_lutSize8) &&
                        copyTable(m_encodeFloat8, source.m_encodeFloat8, s_lutSize16) &&
                        copyTable(m_halfTable, source.m_halfTable, s_lutSize16);
    if (!copied)
        releaseTables(); // all or none
}

// Runs even when copyTables gave up, so the index maps may be set while the tables are absent.
// Test the table pointer, not the map, to learn whether a table exists.
void Ek_ColourspaceParameters::copySettings(const Ek_ColourspaceParameters& source)
{
    Colourspace = source.Colourspace;
    FloatFormat = source.FloatFormat;
    _8BitFormat = source._8BitFormat;
    NativePixelType = source.NativePixelType;
    Gamma = source.Gamma;
    Offset = source.Offset;
    RefWhite = source.RefWhite;
    RefBlack = source.RefBlack;
    SoftClip = source.SoftClip;
    m_encodeFloat16Map = source.m_encodeFloat16Map;
    m_encodeFloat8Map = source.m_encodeFloat8Map;
}

bool Ek_ColourspaceParameters::equals(const Ek_ColourspaceParameters& other, float) const
{
    return Colourspace == other.Colourspace && FloatFormat == other.FloatFormat && _8BitFormat == other._8BitFormat &&
           NativePixelType == other.NativePixelType && Gamma == other.Gamma && Offset == other.Offset &&
           RefWhite == other.RefWhite && RefBlack == other.RefBlack && SoftClip == other.SoftClip &&
           sameMap(m_encodeFloat16Map, other.m_encodeFloat16Map) && sameMap(m_encodeFloat8Map, other.m_encodeFloat8Map);
}

bool Ek_ColourspaceParameters::bConversionRequired() const
{
    // Gamma 2.2 gives a distance of about 1.2 and needs tables; gamma 1 in colour space 0 with
    // FloatFormat 0 does not. Offset, the reference points and SoftClip have no say.
    const float distance = std::fabs(1.0f - Gamma);
    return distance > 0.000001 || Colourspace == 1 || Colourspace == 2 || FloatFormat == 1;
}

void Ek_ColourspaceParameters::releaseTables()
{
    m_decode16.reset();
    m_encode16.reset();
    m_decode8.reset();
    m_encode8.reset();
    m_decode16Float.reset();
    m_encodeFloat16.reset();
    m_decode8Float.reset();
    m_encodeFloat8.reset();
    m_halfTable.reset();
}

void LookupTableHelperMethods::CreateLUTs(Ek_ColourspaceParameters& colourspace)
{
    // Releasing first means every early return below leaves no tables, and the old ones are freed
    // before the new ones are allocated. The index maps keep their values on those returns.
    colourspace.releaseTables();
    if (!colourspace.bConversionRequired())
        return;
    // Text input stores unchecked numbers, so the range matters. As unsigned, a stored -1 becomes
    // 4294967295 and fails the same test as 3 does.
    const uint32_t kind = uint32_t(colourspace.Colourspace);
    if (kind > 2)
        return; // no rule for it: every table stays absent

    // Everything is built in this local set; an early return frees whatever was allocated and
    // leaves the object without tables.
    ek_lut::TableSet tables;
    const uint64_t size8 = Ek_ColourspaceParameters::s_lutSize8;
    const uint64_t size16 = Ek_ColourspaceParameters::s_lutSize16;
    tables.decode8 = allocate<uint16_t>(size8);
    tables.encode8 = allocate<uint8_t>(size16);
    tables.decode16 = allocate<uint16_t>(size16);
    tables.encode16 = allocate<uint16_t>(size16);
    tables.decode8Float = allocate<float>(size8);
    tables.encodeFloat8 = allocate<uint8_t>(size16);
    tables.decode16Float = allocate<float>(size16);
    tables.encodeFloat16 = allocate<uint16_t>(size16);
    if (kind == 0)
        tables.half = allocate<float>(size16);
    if (!tables.decode8 || !tables.encode8 || !tables.decode16 || !tables.encode16 || !tables.decode8Float ||
        !tables.encodeFloat8 || !tables.decode16Float || !tables.encodeFloat16 || (kind == 0 && !tables.half))
        return; // nothing half-built

    // The fixed curve takes no settings, so gamma and the reference points do not affect its
    // tables.
    if (kind == 0)
        ek_lut::buildPowerLaw(colourspace, tables);
    else if (kind == 1)
        ek_lut::buildLog(colourspace, tables);
    else
        ek_lut::buildFixedCurve(tables);

    // Moves cannot fail, so the object gets the complete set. The half table is null for kinds 1
    // and 2. Each map has to travel with its own table: B with encodeFloat8, A with encodeFloat16.
    colourspace.m_decode8 = std::move(tables.decode8);
    colourspace.m_encode8 = std::move(tables.encode8);
    colourspace.m_decode16 = std::move(tables.decode16);
    colourspace.m_encode16 = std::move(tables.encode16);
    colourspace.m_halfTable = std::move(tables.half);
    colourspace.m_decode8Float = std::move(tables.decode8Float);
    colourspace.m_encodeFloat8 = std::move(tables.encodeFloat8);
    colourspace.m_encodeFloat8Map = tables.mapB;
    colourspace.m_decode16Float = std::move(tables.decode16Float);
    colourspace.m_encodeFloat16 = std::move(tables.encodeFloat16);
    colourspace.m_encodeFloat16Map = tables.mapA;
}
