// Parameter copies, variants and boxed values.
#include <QSize>
#include <gtest/gtest.h>

#include "notice_recorder.h"
#include "prm/numeric_parameter.h"
#include "prm/value_traits.h"

namespace {

using Prm::ParameterChange;

// The settings differ from those of the parameters that receive them in the copy test (default 9,
// hidden, three keys), so whatever is carried over or left behind shows up in the checks.
Prm::Parameter<double> threeKeys()
{
    Prm::Parameter<double> p(true, "Three Keys", 9.0, Prm::INTERPOLATION_BEZIER, Prm::EXTRAPOLATION_LINEAR);
    p.setValue(1.0, 0.0f);
    p.setValue(2.0, 1.0f);
    p.setValue(3.0, 2.0f);
    p.hide(true);
    return p;
}

TEST(ParameterCopy, CopyAssignmentAndCopyFromTakeTheirShares)
{
    Prm::Parameter<double> source = threeKeys();
    Prm::Parameter<double> master(true, "M");
    source.setMaster(&master, "Id");
    source.setParentDescriptor("Parent");

    // The copy constructor takes the keys, names, hidden flag, default value and master pointer,
    // but neither the master id nor the parent descriptor, which is why the extended name below
    // starts with a bare dot.
    Prm::Parameter<double> copy(source);
    EXPECT_EQ(copy.keyCount(), 3u);
    EXPECT_EQ(copy.scriptName(), QString("Three_Keys"));
    EXPECT_TRUE(copy.bHidden());
    EXPECT_EQ(copy.defaultValue(), 9.0);
    EXPECT_TRUE(copy.masterParameterId().isEmpty());
    EXPECT_EQ(copy.masterParameter(), &master); // same master, not in its list
    EXPECT_EQ(copy.extendedName(), QString(".Three_Keys"));

    Prm::Parameter<double> assigned(false, "Other", 1.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT);
    Prm::Parameter<double> otherMaster(false, "O");
    assigned.setMaster(&otherMaster, "Kept");
    NoticeRecorder recorder(&assigned);
    // Assignment replaces the default value and the names but leaves the target's constraint
    // alone: its own master and the id "Kept" stay, although the source has a master too.
    assigned = source;
    EXPECT_EQ(recorder.take(), QVector<Notice>{notice(ParameterChange::PARAMETER_COPIED, 0)});
    EXPECT_EQ(assigned.defaultValue(), 9.0);
    EXPECT_EQ(assigned.displayName(), QString("Three Keys"));
    EXPECT_EQ(assigned.masterParameter(), &otherMaster);
    EXPECT_EQ(assigned.masterParameterId(), QString("Kept"));

    Prm::Parameter<double> target(false, "T", 4.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT);
    NoticeRecorder targetRecorder(&target);
    Prm::Parameter<float> wrongType(true, "W");
    // A source of another value type and a null source are both ignored without a notice.
    target.copyFrom(&wrongType);
    target.copyFrom(nullptr);
    EXPECT_TRUE(targetRecorder.take().isEmpty());
    // copyFrom takes less than assignment: the keys and the keyframed state come over, turning a
    // static target into one with three keys, while the default value 4.0 and the visibility
    // remain the target's own.
    target.copyFrom(&source);
    EXPECT_EQ(targetRecorder.take(), QVector<Notice>{notice(ParameterChange::PARAMETER_COPIED, 0)});
    EXPECT_TRUE(target.isKeyframed());
    EXPECT_EQ(target.keyCount(), 3u);
    EXPECT_EQ(target.defaultValue(), 4.0);
    EXPECT_FALSE(target.bHidden());

    // A numeric target takes a plain source's value and keeps its own range; assignment takes the range.
    Prm::NumericParameter<float> ranged(false, "R", 0.5f, 1, 1, 0.0f, 1.0f);
    Prm::Parameter<float> five(false, "F", 5.0f, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT);
    // The range limits what is read, not what copyFrom stores: 5.0 is kept as the static value,
    // while valueAt answers 1.0, the top of the range 0 to 1.
    ranged.copyFrom(&five);
    EXPECT_EQ(ranged.staticValue(), 5.0f);
    EXPECT_EQ(ranged.valueAt(0.0f), 1.0f);
    Prm::NumericParameter<float> wide(false, "W", 0.5f, 1, 1, -10.0f, 10.0f);
    ranged = wide;
    EXPECT_EQ(ranged.minimum(), -10.0f);
    EXPECT_EQ(ranged.maximum(), 10.0f);
    Prm::NumericParameter<float> numericCopy(wide);
    EXPECT_EQ(numericCopy.maximum(), 10.0f);
}

TEST(ParameterCopy, BoxedValues)
{
    Prm::Parameter<bool> flag(false, "Flag", false, Prm::INTERPOLATION_CONSTANT, Prm::EXTRAPOLATION_CONSTANT);
    Prm::Parameter<bool> yes(false, "Yes", true, Prm::INTERPOLATION_CONSTANT, Prm::EXTRAPOLATION_CONSTANT);
    Bsc::AbstractData box;
    yes.abstractValueAt(0.0f, box);
    EXPECT_EQ(box.Type(), &typeid(bool));
    NoticeRecorder recorder(&flag);
    // A static parameter returns -1 here even when the value was taken, since no key is involved.
    // The return value can't tell success from refusal; the stored value and the notice do.
    EXPECT_EQ(flag.setAbstractValue(box, 0.0f), -1);
    EXPECT_TRUE(flag.staticValue());
    EXPECT_EQ(recorder.take(), QVector<Notice>{notice(ParameterChange::PARAMETER_CHANGED_VALUE, 0)});

    Bsc::AbstractData other;
    // The type in the box must match the parameter's: a boxed double and an empty box are refused
    // by a bool parameter, with no notice and no change.
    Prm::Parameter<double>(false, "D").abstractValueAt(0.0f, other);
    EXPECT_EQ(flag.setAbstractValue(other, 0.0f), -1);
    EXPECT_EQ(flag.setAbstractValue(Bsc::AbstractData(), 0.0f), -1);
    EXPECT_TRUE(recorder.take().isEmpty());

    Prm::Parameter<bool> keyed(true, "K");
    keyed.setValue(false, 1.0f);
    // On a keyframed parameter the boxed value becomes a key. One already sits at time 1, so the
    // new one at time 2 gets index 1, and that index is returned.
    EXPECT_EQ(keyed.setAbstractValue(box, 2.0f), 1);

    // A constrained parameter boxes its master's value; a box outlives the parameter.
    Prm::NumericParameter<double> master(false, "M", 7.0, 1, 1, 0.0, 100.0);
    Bsc::AbstractData kept;
    {
        Prm::NumericParameter<double> slave(false, "S", 1.0, 1, 1, 0.0, 100.0);
        slave.setMaster(&master);
        slave.abstractValueAt(0.0f, kept);
    }
    // Copying a box duplicates its contents, so the two data pointers differ. The value is the
    // master's 7.0 and not the slave's own 1.0, and it is still readable after the slave has been
    // destroyed.
    Bsc::AbstractData copy(kept);
    EXPECT_EQ(*static_cast<const double*>(copy.Data()), 7.0);
    EXPECT_NE(copy.Data(), kept.Data());

    // Not keyframed: the stored value, unclamped.
    Prm::NumericParameter<double> outside(false, "O", 0.0, 1, 1, 0.0, 1.0);
    // Text input is used because it stores 5 without clamping it to the range 0 to 1, whereas a
    // numeric setValue would have limited it first.
    outside.streamIn("value=5");
    outside.abstractValueAt(0.0f, kept);
    EXPECT_EQ(*static_cast<const double*>(kept.Data()), 5.0);
}

TEST(ParameterCopy, Variants)
{
    Prm::Parameter<float> f(false, "F", 1.5f, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT);
    // The variant carries the parameter's exact value type, so a float stays a float and isn't
    // widened to double.
    EXPECT_EQ(f.variantValue(0.0f).userType(), int(QMetaType::Float));
    EXPECT_EQ(Prm::Parameter<double>(false, "D").variantValue(0.0f).userType(), int(QMetaType::Double));
    EXPECT_EQ(Prm::Parameter<unsigned int>(false, "U").variantValue(0.0f).userType(), int(QMetaType::UInt));
    EXPECT_EQ(Prm::Parameter<bool>(false, "B").variantValue(0.0f).userType(), int(QMetaType::Bool));

    Prm::NumericParameter<double> d(false, "D", 0.0, 1, 1, 0.0, 10.0);
    d.setVariantValue(0.0f, QVariant(QString("2.5")));
    EXPECT_EQ(d.staticValue(), 2.5);
    d.setVariantValue(0.0f, QVariant(40));
    EXPECT_EQ(d.staticValue(), 10.0); // through the numeric setValue, so clamped
    // A size can't be converted to a number, so the call leaves the previous 10.0 standing.
    d.setVariantValue(0.0f, QVariant::fromValue(QSize(1, 2)));
    EXPECT_EQ(d.staticValue(), 10.0);

    Prm::Parameter<Vek_CameraType> camera(false, "C");
    const QVariant v = Prm::Parameter<Vek_CameraType>(false, "Source", Vek_CameraType(5), Prm::INTERPOLATION_CONSTANT,
                                                      Prm::EXTRAPOLATION_CONSTANT)
                           .variantValue(0.0f);
    EXPECT_EQ(QMetaType::typeName(v.userType()), QByteArray("Vek_CameraType"));
    camera.setVariantValue(0.0f, QVariant(3));
    EXPECT_EQ(camera.staticValue(), Vek_CameraType(0)); // a plain integer is refused
    Prm::Parameter<_DISTORTION_ALGORITHM> algorithm(false, "A", _DISTORTION_ALGORITHM(2), Prm::INTERPOLATION_CONSTANT,
                                                    Prm::EXTRAPOLATION_CONSTANT);
    // The registered meta type name has no leading underscore, unlike the C++ type's name; code
    // that looks the type up by name has to use this spelling.
    const QVariant a = algorithm.variantValue(0.0f);
    EXPECT_EQ(QMetaType::typeName(a.userType()), QByteArray("DISTORTION_ALGORITHM"));
    camera.setVariantValue(0.0f, a); // another enumeration is refused too
    EXPECT_EQ(camera.staticValue(), Vek_CameraType(0));
    camera.setVariantValue(0.0f, v);
    EXPECT_EQ(camera.staticValue(), Vek_CameraType(5));
    // The id function and Qt's lookup by name must agree on one registration, because enumeration
    // variants are accepted or refused by their type.
    EXPECT_EQ(Prm::cameraTypeMetaTypeId(), QMetaType::type("Vek_CameraType"));
}

} // namespace
