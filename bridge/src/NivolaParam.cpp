/*
 * Copies one parameter set into another with both locked, and converts file names and INI values;
 * the copy constructor reuses the assignment.
 */
#include "bridge/NivolaParam.h"

#include <algorithm>

NivolaParam::NivolaParam(const NivolaParam& other)
{
    *this = other;
}

NivolaParam& NivolaParam::operator=(const NivolaParam& other)
{
    // Self-assignment must leave first, since scoped_lock would otherwise be given the same lock
    // twice.
    if (this == &other) return *this;
    std::scoped_lock g(lock_, other.lock_);
#define NIVOLA_PARAM_COPY(T, name, Name, init) name##_ = other.name##_;
    NIVOLA_PARAM_PROPERTIES(NIVOLA_PARAM_COPY)
#undef NIVOLA_PARAM_COPY
    return *this;
}

QString NivolaParam::replaceINIWithCNG(const QString& name)
{
    // The match is case-sensitive and ignores the dot: "a.ini" gives "a.cng", "A.INI" stays.
    if (name.isNull() || name.size() <= 2 || !name.endsWith(QStringLiteral("ini"), Qt::CaseSensitive)) return name;
    return name.left(name.size() - 3) + QStringLiteral("cng");
}

int32_t NivolaParam::iniInt(const IniSection& s, const QString& key)
{
    // Leading decimal integer like the C library's atoi, saturated to int32.
    const QString text = s.value(key);
    int i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i].unicode() - '0');
        if (v > INT32_MAX) {
            // One above the maximum keeps v from overflowing and still lets "-2147483648" reach
            // INT32_MIN after negation.
            v = int64_t(INT32_MAX) + 1;
        }
    }
    if (neg) v = -v;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

QColor NivolaParam::iniColor(const IniSection& s, const QString& key)
{
    return BeautyHelper::getColorWith(s.value(key), 1.0f);
}
