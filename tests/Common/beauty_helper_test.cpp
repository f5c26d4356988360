/*
 * Pins down the results of the BeautyHelper functions and of the small common helpers: colour
 * texts, identifiers, digests, INI parsing, encryption, zodiac signs, two-way dictionaries, array
 * helpers and locks. Much of it concerns odd input, where the exact answer (null, empty,
 * transparent or a partial value) is what callers see. The tests share no fixture; those that need
 * files make their own temporary folder, and the vendor id test also redirects an environment
 * variable and puts it back.
 */
#include "common/BeautyHelper.h"
#include "common/CommonHelpers.h"

#include "platform/deployment_config.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Six digits after an optional "#" or "0X" prefix are accepted, in either case and with white
// space around them; eight digits carry the alpha last, so 80 gives 128. Other lengths give the
// transparent colour. A pair is read up to its first non-hex character: "1G" is 1 and "GG" is 0,
// so bad digits do not make the text fail.
TEST(BeautyHelper, ColourTexts)
{
    const QColor red(255, 0, 0, 255), clear(0, 0, 0, 0);
    struct {
        const char* text;
        QColor want;
    } cases[] = {
        {"#FF0000", red},
        {"0Xff0000", red},
        {" ff0000\n", red},
        {"0xFf0000", red},
        {"#FF000080", QColor(255, 0, 0, 128)},
        {"ff00", clear},
        {"#ff000", clear},
        {"FF00000", clear},
        {"0X#FF0000", clear},
        {"", clear},
        {"1G2G3G", QColor(1, 2, 3)},
        {"GG0000", QColor(0, 0, 0)},
    };
    for (auto& c : cases) EXPECT_EQ(BeautyHelper::getColorWith(c.text), c.want) << c.text;
    // The form with an alpha argument differs: it accepts both prefixes together, which the plain
    // form refuses, and it refuses the eight-digit text the plain form takes.
    QColor half = BeautyHelper::getColorWith("0X#FF0000", 0.5f);
    EXPECT_EQ(half.red(), 255);
    EXPECT_NEAR(half.alphaF(), 0.5, 0.01);
    EXPECT_EQ(BeautyHelper::getColorWith("FF000080", 0.5f), clear);
    EXPECT_EQ(BeautyHelper::getColorWith("#00ff00", 1.0f), QColor(0, 255, 0));

    EXPECT_EQ(BeautyHelper::hexStringWithColor(QColor::fromRgbF(1, 0, 0, 1)), "FF0000");
    // 0.5 * 255 = 127.5 is rounded up to 128, written as 80.
    EXPECT_EQ(BeautyHelper::hexStringWithColor(QColor::fromRgbF(0.5, 0, 1)), "8000FF");
    EXPECT_EQ(BeautyHelper::hexStringWithColor(QColor()), "000000");
    EXPECT_EQ(BeautyHelper::hexStringWithColor(BeautyHelper::getColorWith("#a1b2c3")), "A1B2C3");
}

// The vendor id is the installation's: an id the user defaults held stays,
// moved into its own file; without one a new id is made once.
TEST(BeautyHelper, VendorIdMovesFromTheDefaultsAndStays)
{
    QTemporaryDir home;
    // A null array means the variable was not set, which the end of the test tells apart from one
    // set to an empty text.
    const QByteArray saved = qgetenv("LUMVI_HOME");
    qputenv("LUMVI_HOME", home.path().toUtf8());
    {
        // The store is closed by the end of this scope, before the helper looks for the id.
        lv::UserDefaults defaults(lv::UserDefaults::standardPath());
        ASSERT_TRUE(defaults.setObject(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD"),
                                       QStringLiteral("lv.identifierForVendor")));
    }
    EXPECT_EQ(BeautyHelper::stringWithIDFV(), "0A1B2C3D-0000-4000-8000-00000000ABCD");
    // With the defaults gone, the same id can only come from the file it was moved to.
    QFile::remove(lv::UserDefaults::standardPath());
    EXPECT_EQ(BeautyHelper::stringWithIDFV(), "0A1B2C3D-0000-4000-8000-00000000ABCD");  // kept in its own file
    // Now both sources are gone, so a new id has to be made: 32 hex digits and 4 hyphens, 36
    // characters.
    QFile::remove(lv::Sandbox::libraryDir() + "/Preferences/vendor-id");
    const QString fresh = BeautyHelper::stringWithIDFV();
    EXPECT_EQ(fresh.size(), 36);
    EXPECT_NE(fresh, "0A1B2C3D-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(BeautyHelper::stringWithIDFV(), fresh);
    if (saved.isNull())
        qunsetenv("LUMVI_HOME");
    else
        qputenv("LUMVI_HOME", saved);
}

TEST(BeautyHelper, DigestsAndIdentifiers)
{
    EXPECT_EQ(BeautyHelper::stringFromMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(BeautyHelper::encodeMd5("abc"), "900150983CD24FB0D6963F7D28E17F72");
    // Empty input gives null, not the digest of an empty text.
    EXPECT_TRUE(BeautyHelper::stringFromMD5("").isNull());
    QUuid u("{01234567-89ab-cdef-0123-456789abcdef}");
    EXPECT_EQ(BeautyHelper::spanStringWithNSUUID(u), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_TRUE(BeautyHelper::spanStringWithNSUUID(QUuid()).isNull());
    QString id = BeautyHelper::stringWithUUID();
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(id, BeautyHelper::stringWithUUID());  // stable
    EXPECT_EQ(BeautyHelper::stringWithIDFA(), "");
    EXPECT_FALSE(BeautyHelper::getDeviceAndOSInfo().isEmpty());
    QString mac = BeautyHelper::macaddress();
    // Six pairs of digits and five separators make 17 characters; null is accepted for a machine
    // that yields no address.
    EXPECT_TRUE(mac.isNull() || mac.size() == 17);
    // The limit itself is still written out; only a number above it becomes the limit with a plus.
    EXPECT_EQ(BeautyHelper::convert2ShortString(120, 99), "99+");
    EXPECT_EQ(BeautyHelper::convert2ShortString(99, 99), "99");
}

TEST(BeautyHelper, IniTexts)
{
    auto ini = BeautyHelper::iniWithContentsOfString("[Lip]\r\nColor=#FF0000\r\nnIntensity=50");
    ASSERT_EQ(ini.size(), 1);
    EXPECT_EQ(ini["Lip"]["Color"], "#FF0000");
    EXPECT_EQ(ini["Lip"]["nIntensity"], "50");

    // The entry ahead of the first section is lost, "[]" opens a section with an empty name, and
    // the lone "[" at the end adds nothing.
    ini = BeautyHelper::iniWithContentsOfString(
        "before=dropped\n[A]\nkey = value\n; note a=b\nx=1=2\n[B]\nk=v\n[A]\nfresh=1\n[]\n=\n[\n");
    EXPECT_EQ(ini.keys(), (QStringList{"", "A", "B"}));
    EXPECT_EQ(ini["A"].size(), 1);  // the second [A] replaced the first with all its keys
    EXPECT_EQ(ini["A"]["fresh"], "1");
    EXPECT_EQ(ini["B"]["k"], "v");
    EXPECT_EQ(ini[""][""], "");  // a lone "=" stores the empty value under the empty key

    // The results follow from splitting at spaces as well as at line ends. "key = value" leaves
    // only its "=", stored as empty under empty; the semicolon starts no comment, so "a=b" counts;
    // "x=1=2" has two equal signs and is dropped.
    ini = BeautyHelper::iniWithContentsOfString("[A]\nkey = value\n; note a=b\nx=1=2");
    EXPECT_EQ(ini["A"].size(), 2);
    EXPECT_EQ(ini["A"][""], "");
    EXPECT_EQ(ini["A"]["a"], "b");
    // Bytes that are not UTF-8 void the whole result, including the valid section line before
    // them.
    EXPECT_TRUE(BeautyHelper::iniWithContentsOfData(QByteArray("[A]\n\xff\xfe=1")).isEmpty());
    EXPECT_TRUE(BeautyHelper::iniWithContentsOfFile("/nonexistent/file.ini").isEmpty());
}

TEST(BeautyHelper, AesHelpersAndTextCipher)
{
    const QString key = BeautyHelper::builtInCipherKey();
    EXPECT_EQ(key, "QK_PA_PO_PT_PL_PF_PW_PE_PY_PJ_QK");
    // Padding always adds at least one byte, so 0 bytes become one block of 16, and 16 bytes
    // become two blocks.
    EXPECT_EQ(BeautyHelper::DESEncrypt(QByteArray(), key)->size(), 16);
    EXPECT_EQ(BeautyHelper::DESEncrypt(QByteArray(16, 'x'), key)->size(), 32);
    // A key of ten characters is refused rather than filled up.
    EXPECT_FALSE(BeautyHelper::DESEncrypt(QByteArray("x"), QString("0123456789")).has_value());
    QByteArray data("{\"list\":[1,2,3]}");
    EXPECT_EQ(BeautyHelper::DESDecrypt(*BeautyHelper::DESEncrypt(data, key), key), data);
    // The key is used as raw AES-256 key bytes (checked against OpenSSL's own EVP use
    // through a FIPS-197 key elsewhere); the Base64 wrap is standard.
    QString c = BeautyHelper::DESEncrypt(QString::fromUtf8("设备 id 123"));
    EXPECT_FALSE(c.isEmpty());
    EXPECT_EQ(c.size() % 4, 0);
    EXPECT_EQ(BeautyHelper::DESDecrypt(c), QString::fromUtf8("设备 id 123"));
    // The text form maps empty to empty, unlike the byte form above, which returns a block of
    // padding.
    EXPECT_EQ(BeautyHelper::DESEncrypt(QString("")), "");
    EXPECT_EQ(BeautyHelper::DESDecrypt(QString("")), "");
    EXPECT_EQ(BeautyHelper::DESDecrypt(QString("****")), "");
    // Non-UTF-8 plain text gives null.
    QString bad = QString::fromLatin1(BeautyHelper::DESEncrypt(QByteArray("\xff\xfe"), key)->toBase64());
    EXPECT_TRUE(BeautyHelper::DESDecrypt(bad).isNull());

    // The key is a setting.
    QTemporaryDir tmp;
    QFile f(tmp.path() + "/lumvi.conf");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[crypto]\ntemplateIndexKey=ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n");
    f.close();
    const QString configured = BeautyHelper::cipherKeyOf(lv::DeploymentConfig(f.fileName()));
    EXPECT_EQ(configured, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    // A missing configuration file falls back to the built-in key.
    EXPECT_EQ(BeautyHelper::cipherKeyOf(lv::DeploymentConfig(tmp.path() + "/none.conf")),
              "QK_PA_PO_PT_PL_PF_PW_PE_PY_PJ_QK");
    EXPECT_NE(BeautyHelper::DESEncrypt(QByteArray("x"), configured),
              BeautyHelper::DESEncrypt(QByteArray("x"), BeautyHelper::builtInCipherKey()));
}

// The sign changes on a day within the month: January 19 is still Capricorn, the 20th Aquarius.
// Only zero is turned away with "-"; day 40 and month 13 still yield a sign.
TEST(BeautyHelper, ZodiacSigns)
{
    struct {
        int m, d;
        const char* key;
    } cases[] = {
        {1, 19, "Capricorn"},   {1, 20, "Aquarius"}, {12, 22, "Capricorn"}, {2, 40, "Pisces"},
        {13, 1, "Sagittarius"}, {0, 5, "-"},         {3, 0, "-"},           {12, 21, "Sagittarius"},
    };
    for (auto& c : cases) EXPECT_EQ(BeautyHelper::constellationKeyFromMonth(c.m, c.d), c.key) << c.m << "/" << c.d;
    EXPECT_EQ(BeautyHelper::constellationFromMonth(0, 5), "-");
}

TEST(CommonHelpers, DuplexArraysDeviceAndDispatch)
{
    ZNDuplexDictionary d;
    d.setObject("v", "k");
    EXPECT_EQ(d.keyForObject("v"), "k");
    d.removeObjectForKey("k");
    EXPECT_TRUE(d.keyForObject("v").isNull());
    d.setDictionary({{"a", "1"}, {"b", "2"}});
    d.removeKeyForObject("2");
    EXPECT_EQ(d.allKeys(), QStringList{"a"});
    QTemporaryDir tmp;
    ASSERT_TRUE(d.writeToFile(tmp.path() + "/d.data"));
    EXPECT_EQ(ZNDuplexDictionary::dictionaryWithContentsOfFile(tmp.path() + "/d.data").keyForObject("1"), "a");
    EXPECT_EQ(ZNDuplexDictionary::dictionaryWithContentsOfFile(tmp.path() + "/none").count(), 0);

    QList<int> nums{1, 2, 3, 4, 2};
    // The predicate sees the original numbers: 2, 4 and 2 pass and become 20, 40 and 20. Applied
    // to the mapped values it would let all five through.
    EXPECT_EQ(ArrayHelper::select(
                  nums, [](int v) { return v * 10; }, [](const int& v) { return v % 2 == 0; }),
              (QList<int>{20, 40, 20}));
    auto groups = ArrayHelper::toGroup(nums);
    EXPECT_EQ(groups[2], (QList<int>{2, 2}));
    auto dict = ArrayHelper::toDictionary(QStringList{"ab", "ac", "b"}, [](const QString& s) { return s.left(1); });
    // "ab" and "ac" share the key "a"; the later one wins.
    EXPECT_EQ(dict["a"], "ac");
    auto o = std::make_shared<QString>("x");
    // Both maps hold an equal text in different objects, so the comparison is by pointer, not by
    // content.
    QMap<QString, std::shared_ptr<QString>> m1{{"k", o}}, m2{{"k", std::make_shared<QString>("x")}};
    EXPECT_TRUE(ArrayHelper::compareDictionary(m1, m1));
    EXPECT_FALSE(ArrayHelper::compareDictionary(m1, m2));

    EXPECT_GE(DeviceHelper::availCPUs(), 1);
    EXPECT_EQ(DeviceHelper::CPUDescription().size(), 17);

    bool ran = false;
    QObject context;
    DispatchHelper::RunOnTheDispatch(&context, [&] { ran = true; });
    // The context lives in this thread, so the function has already run when the call returns.
    EXPECT_TRUE(ran);
    QMutex mutex;
    {
        LVAutoLock lock(mutex);
        EXPECT_FALSE(mutex.tryLock());
    }
    // Succeeds only if the end of the scope released the mutex; it is unlocked again because a
    // locked QMutex must not be destroyed.
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
}
