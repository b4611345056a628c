// Where new unique identifiers come from: random 128-bit identifiers in their
// 36-character text form. Tests install a source that fails or repeats.
// Any thread; an installed source must stay alive while it is installed.
#pragma once

#include <string>

class CIdentifierSource {
public:
    virtual ~CIdentifierSource() = default;

    // A new identifier as 36 characters (8-4-4-4-12 hex digits); false when
    // none could be made.
    virtual bool NewIdentifier(std::string* pstrText) = 0;

    // The process-wide source; a random generator until one is set.
    static CIdentifierSource* Current();
    // Installs pSource (nullptr restores the default); returns the previous one.
    static CIdentifierSource* SetCurrent(CIdentifierSource* pSource);
};
