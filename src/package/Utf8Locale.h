// ScopedUtf8Locale: makes the calling thread use a UTF-8 character set while it lives.
//
// libarchive converts 7z entry names (stored as UTF-16) to and from the current locale's
// character set; in the "C" locale that programs start in, every non-ASCII name would be
// lost. The extractor and the package writer therefore switch the calling thread (only
// that thread: uselocale) to a UTF-8 locale for the length of a call, and back.
#pragma once

#include <locale.h>

namespace package {

class ScopedUtf8Locale {
public:
    ScopedUtf8Locale() {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            m_locale = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
            if (m_locale != static_cast<locale_t>(nullptr)) {
                m_previous = ::uselocale(m_locale);
                return;
            }
        }
    }
    ~ScopedUtf8Locale() {
        if (m_locale != static_cast<locale_t>(nullptr)) {
            ::uselocale(m_previous);
            ::freelocale(m_locale);
        }
    }
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

private:
    locale_t m_locale = static_cast<locale_t>(nullptr);
    locale_t m_previous = static_cast<locale_t>(nullptr);
};

}  // namespace package
