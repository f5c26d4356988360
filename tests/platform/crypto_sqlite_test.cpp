/*
 * Checks the hash and cipher helpers against known answers, and the SQLite wrapper against a real
 * database file in a temporary folder. The crypto tests compare results with published vectors,
 * then pass a missing file, a wrong key length and damaged input, for which the helpers return an
 * empty optional. The SQLite test runs its blocks through one queue: the first creates, fills and
 * reads a table, four threads then add a row each, and the last counts them. Each block opens and
 * closes the database itself, so the rows pass between blocks through the file.
 */
#include "platform/crypto.h"
#include "platform/sqlite_db.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <thread>

using namespace lv;

TEST(Crypto, Md5MatchesRfc1321Vectors)
{
    struct {
        const char* in;
        const char* hex;
    } vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto& v : vectors) {
        EXPECT_EQ(crypto::md5Hex(v.in, false), v.hex);
        // The flag changes the letter case of the digits and nothing else.
        EXPECT_EQ(crypto::md5Hex(v.in, true), QString(v.hex).toUpper());
    }
    QTemporaryDir tmp;
    QFile f(tmp.path() + "/f");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(3000, 'a'));
    f.close();
    EXPECT_EQ(crypto::md5OfFile(tmp.path() + "/f"), crypto::md5(QByteArray(3000, 'a')));
    EXPECT_FALSE(crypto::md5OfFile(tmp.path() + "/none").has_value());
}

TEST(Crypto, AesEcbMatchesFips197AndPads)
{
    // FIPS-197 appendix C.3 (AES-256), one block; PKCS#7 adds a full padding block.
    QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    auto c = crypto::aesEcbEncrypt(plain, key);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 32);
    // The vector covers one block, so just the first 16 bytes are compared; the other 16 are the
    // encrypted padding.
    EXPECT_EQ(c->left(16).toHex(), "8ea2b7ca516745bfeafc49904b496089");
    EXPECT_EQ(crypto::aesEcbDecrypt(*c, key), plain);
    // FIPS-197 C.1 (AES-128)
    auto c128 = crypto::aesEcbEncrypt(plain, QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(c128->left(16).toHex(), "69c4e0d86a7b0430d8cdb78070b4c55a");

    // Empty input still gives one block, made up of padding alone.
    EXPECT_EQ(crypto::aesEcbEncrypt({}, key)->size(), 16);
    // The key has 9 bytes, while AES takes 16, 24 or 32.
    EXPECT_FALSE(crypto::aesEcbEncrypt("x", "short key").has_value());
    // ECB works on whole blocks of 16 bytes, so a length of 15 is refused before padding matters.
    EXPECT_FALSE(crypto::aesEcbDecrypt(QByteArray(15, 'a'), key).has_value());
    EXPECT_FALSE(crypto::aesEcbDecrypt(QByteArray(16, 'a'), key).has_value());  // bad padding
}

TEST(Sqlite, BindsArgumentsAndReadsColumnsByName)
{
    QTemporaryDir tmp;
    // Nothing here creates the db folder, so the wrapper has to.
    SqlDatabaseQueue q(tmp.path() + "/db/test.db");
    q.inDatabase([](SqlDatabase& db) {
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE t(ID INTEGER PRIMARY KEY AUTOINCREMENT, name, n)"));
        EXPECT_TRUE(db.executeUpdate("INSERT INTO t(name, n) VALUES (?, ?)", {"it's \"quoted\"", 5}));
        // The text is bound as a value, so its quote and DROP TABLE are stored as plain characters
        // and read back below. The invalid QVariant is stored as NULL.
        EXPECT_TRUE(db.executeUpdate("INSERT INTO t(name, n) VALUES (?, ?)", {"x'); DROP TABLE t; --", QVariant()}));
        // One placeholder and no argument: the call must fail and not insert a NULL row, or the
        // final count would be 7.
        EXPECT_FALSE(db.executeUpdate("INSERT INTO t(name) VALUES (?)", {}));  // argument count
        EXPECT_FALSE(db.executeUpdate("NOT SQL"));
        EXPECT_FALSE(db.lastErrorMessage().isEmpty());
        ASSERT_TRUE(db.beginTransaction());
        // Undone by the rollback, so both rows are still there for the query below.
        db.executeUpdate("DELETE FROM t");
        ASSERT_TRUE(db.rollback());
        SqlResultSet rs = db.executeQuery("SELECT name, n FROM t ORDER BY ID");
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.stringForColumn("name"), "it's \"quoted\"");
        // Asked for as "N" although the column is "n": names are matched without regard to case.
        EXPECT_EQ(rs.longForColumn("N"), 5);
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.stringForColumn("name"), "x'); DROP TABLE t; --");
        EXPECT_TRUE(rs.columnIsNull("n"));
        EXPECT_FALSE(rs.next());
        db.close();
    });
    // blocks from several threads are serialised
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&q, i] {
            q.inDatabase([i](SqlDatabase& db) {
                db.open();
                db.executeUpdate("INSERT INTO t(name, n) VALUES (?, ?)", {QString::number(i), i});
                db.close();
            });
        });
    // All threads must finish before the count, or rows could still be missing.
    for (auto& t : ts) t.join();
    int count = 0;
    q.inDatabase([&](SqlDatabase& db) {
        db.open();
        auto rs = db.executeQuery("SELECT COUNT(*) AS c FROM t");
        if (rs.next()) count = int(rs.longForColumn("c"));
        db.close();
    });
    // Two rows from the first block and one from each of the four threads.
    EXPECT_EQ(count, 6);
}
