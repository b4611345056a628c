// The program's texts are 8-bit strings in the system's encoding; Qt's are
// QStrings. These two conversions are the only crossing between them.
#pragma once

#include <QString>

#include <string>

inline QString ToQString(const std::string& str)
{
    return QString::fromLocal8Bit(str.data(), static_cast<qsizetype>(str.size()));
}

inline std::string ToBytes(const QString& str)
{
    return str.toLocal8Bit().toStdString();
}
