#pragma once

#include <QString>
#include <QtGlobal>

// A file size as people read it: English, decimal units (1 KB = 1000 bytes).
// 0 reads "Zero KB", 1 "1 byte", up to 999 "N bytes"; above that the largest of KB, MB, GB,
// TB, PB in which the rounded value is at least 1, with no fraction digit for KB, one for MB
// and two from GB up, halves rounded away from zero and trailing zeros dropped:
// 1,499 -> "1 KB", 1,250,000 -> "1.3 MB", 999,999 -> "1 MB", 1,234,567,890 -> "1.23 GB".
// A negative count reads like its magnitude with a leading "-".
QString formatByteCount(qint64 bytes);
