/*
 * Pins down the text helpers: trimming, query and URL coding, Base64, server dates, relative
 * times, ages and text measuring. Each test feeds fixed input and compares the exact output, with
 * malformed input beside the good. Relative times take the current moment as an argument, so
 * results don't depend on when the test runs. Font checks compare sizes with each other or with a
 * minimum, because exact widths vary with the installed fonts.
 */
#include "common/StringHelper.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace StringHelper;

TEST(StringHelper, TrimQueryAndUrlCoding)
{
    // Spaces and tabs are stripped from both ends, but a line break is kept.
    EXPECT_EQ(subSpace(" \tab c\n"), "ab c\n");
    EXPECT_EQ(subSpace("\t x \t"), "x");
    // A piece counts when it has exactly one equals sign and a key. c has none, d=1=2 has two and
    // the last piece has no key, which leaves a, b and e, the last with an empty value.
    auto q = componentsOfHttpRequestQuery("a=1&b=x%20y&c&d=1=2&e=&=");
    EXPECT_EQ(q.size(), 3);
    EXPECT_EQ(q["a"], "1");
    EXPECT_EQ(q["b"], "x y");
    EXPECT_EQ(q["e"], "");
    EXPECT_FALSE(q.contains("c"));
    EXPECT_FALSE(q.contains("d"));
    EXPECT_FALSE(q.contains(""));

    EXPECT_EQ(URLEncodedString("http://a b/c?d=e&f"), "http%3A%2F%2Fa%20b%2Fc%3Fd%3De%26f");
    EXPECT_EQ(URLEncodedString(QString::fromUtf8("中+!$'()*,;@\"<>#\t")),
              "%E4%B8%AD%2B%21%24%27%28%29%2A%2C%3B%40%22%3C%3E%23%09");
    // A plus sign decodes to a space, although encoding writes a space as %20.
    EXPECT_EQ(URLDecodedString("a%20b+c%E4%B8%AD"), QString::fromUtf8("a b+c中"));
    // A broken escape, or bytes that aren't UTF-8, empties the whole result; the readable part
    // isn't kept.
    EXPECT_EQ(URLDecodedString("100%"), "");
    EXPECT_EQ(URLDecodedString("%zz"), "");
    EXPECT_EQ(URLDecodedString("%FF"), "");
    EXPECT_EQ(md5Encode("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_TRUE(isNilOrEmpty(QString()));
    EXPECT_TRUE(md5FromFile("/nonexistent").isNull());
}

TEST(StringHelper, Base64)
{
    // RFC 4648 test vectors
    struct {
        const char* in;
        const char* out;
    } v[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto& t : v) {
        EXPECT_EQ(base64EncodedStringFrom(QByteArray(t.in)), t.out);
        EXPECT_EQ(dataWithBase64EncodedString(t.out), QByteArray(t.in));
    }
    // Line breaks, spaces and equals signs are skipped wherever they stand, which leaves Zm9vYmFy.
    EXPECT_EQ(dataWithBase64EncodedString("Zm9v\r\nYm=Fy ="), QByteArray("foobar"));
    EXPECT_FALSE(dataWithBase64EncodedString("Zm9v*").has_value());
    EXPECT_FALSE(dataWithBase64EncodedString(QString::fromUtf8("Zm9vä")).has_value());
    // One character beyond a full group of four carries 6 bits, too few for a byte, so there is no
    // value at all.
    EXPECT_FALSE(dataWithBase64EncodedString("Zm9vY").has_value());  // 5 characters
    EXPECT_EQ(toBase64String(QString::fromUtf8("中")), "5Lit");
    EXPECT_EQ(fromBase64String("5Lit"), QString::fromUtf8("中"));
    EXPECT_TRUE(fromBase64String("/w==").isNull());  // 0xFF is not UTF-8
    EXPECT_EQ(fromBase64String(""), "");
}

TEST(StringHelper, ServerDatesInGmt8)
{
    auto d = brisoltLongTime("20140101080000");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->toUTC(), QDateTime(QDate(2014, 1, 1), QTime(0, 0), QTimeZone::utc()));
    // Eight hours after 16:30:05 UTC on 31 December is 00:30:05 on 1 January, so day, month and
    // year all roll over.
    EXPECT_EQ(toBrisoltLongTime(QDateTime(QDate(2013, 12, 31), QTime(16, 30, 5), QTimeZone::utc())), "20140101003005");
    // Refused in turn: 13 digits where 14 are needed, a month 13, and a letter in the last place.
    EXPECT_FALSE(brisoltLongTime("2014010108000").has_value());
    EXPECT_FALSE(brisoltLongTime("20141301080000").has_value());
    EXPECT_FALSE(brisoltLongTime("2014010108000x").has_value());
}

TEST(StringHelper, CommentTimesAtDayAndMonthBoundaries)
{
    const QTimeZone z(28800);  // a GMT+8 local zone
    // Half past one puts midnight close behind, so a gap of two hours already reaches the previous
    // day.
    const QDateTime now(QDate(2014, 3, 15), QTime(1, 30), z);
    auto ago = [&](qint64 s) { return convertToCommentDateString(now.addSecs(-s), now, z); };
    EXPECT_EQ(ago(60), QString::fromUtf8("刚刚"));
    EXPECT_EQ(ago(61), QString::fromUtf8("1分钟前"));
    EXPECT_EQ(ago(3599), QString::fromUtf8("59分钟前"));
    EXPECT_EQ(ago(3600), QString::fromUtf8("1小时前"));   // 00:30 the same day
    EXPECT_EQ(ago(2 * 3600), QString::fromUtf8("昨天"));  // 23:30 the day before
    EXPECT_EQ(ago(3 * 86400), QString::fromUtf8("3天前"));
    // This is 13 February, more than a calendar month back, yet 30 days are still shown as days.
    EXPECT_EQ(ago(30 * 86400), QString::fromUtf8("30天前"));
    EXPECT_EQ(ago(45 * 86400), QString::fromUtf8("1个月前"));  // 29 January
    EXPECT_EQ(ago(400 * 86400), QString::fromUtf8("一年前"));
    // From noon the same two hours stay within the day and are shown as hours, not as yesterday.
    const QDateTime noon(QDate(2014, 3, 15), QTime(12, 0), z);
    EXPECT_EQ(convertToCommentDateString(noon.addSecs(-2 * 3600), noon, z), QString::fromUtf8("2小时前"));
    // across a year: 10 November 2013 -> 15 March 2014
    EXPECT_EQ(convertToCommentDateString(QDateTime(QDate(2013, 11, 10), QTime(12, 0), z), now, z),
              QString::fromUtf8("4个月前"));
    // A missing date reads like the oldest ones.
    EXPECT_EQ(convertToCommentDateString(std::nullopt, now, z), QString::fromUtf8("一年前"));

    // The refresh text has limits of its own: under five minutes is just now, and hours run on to
    // 47 without regard to midnight.
    EXPECT_EQ(convertToRefreshDateString(now.addSecs(-299), now), QString::fromUtf8("刚刚"));
    EXPECT_EQ(convertToRefreshDateString(now.addSecs(-300), now), QString::fromUtf8("5分钟前"));
    EXPECT_EQ(convertToRefreshDateString(now.addSecs(-47 * 3600), now), QString::fromUtf8("47小时前"));
    EXPECT_EQ(convertToRefreshDateString(now.addSecs(-48 * 3600), now), QString::fromUtf8("很久以前"));
}

TEST(StringHelper, GenderAgeAndUuid)
{
    EXPECT_EQ(convertToGender("m"), 1);
    EXPECT_EQ(convertToGender(QString::fromUtf8("男")), 1);
    EXPECT_EQ(convertToGender("f"), 0);
    // An age of 25 is shown exactly, while 2014 - 1988 = 26 becomes 25 with a plus sign. Birth
    // years 0 and -1 are markers, not years to subtract.
    EXPECT_EQ(stringFromBirthYear(1989, 2014), QString::fromUtf8("25岁"));
    EXPECT_EQ(stringFromBirthYear(1988, 2014), QString::fromUtf8("25岁+"));
    EXPECT_EQ(stringFromBirthYear(0, 2014), "-");
    EXPECT_EQ(stringFromBirthYear(-1, 2014), QString::fromUtf8("年龄保密"));
    QString u = UUIDString();
    EXPECT_EQ(u.size(), 36);
    EXPECT_EQ(u, u.toUpper());
    EXPECT_NE(u, UUIDString());
}

TEST(StringHelper, FillSpaceIsAtLeastTheWidth)
{
    // Font metrics need a QGuiApplication, so the test stops here if there is none.
    ASSERT_NE(QGuiApplication::instance(), nullptr);
    QFont f;
    f.setPixelSize(14);
    QString s = fillSpace(40, f);
    EXPECT_GE(QFontMetricsF(f).horizontalAdvance(s), 40);
    EXPECT_TRUE(s.trimmed().isEmpty());
    // One word has ample room at width 300; five words at width 40 must wrap, which makes the text
    // taller.
    QSizeF one = sizeForFont("word", 300, 14), wrapped = sizeForFont("word word word word word", 40, 14);
    EXPECT_GT(wrapped.height(), one.height());
}
