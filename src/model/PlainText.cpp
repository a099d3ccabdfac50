#include "model/PlainText.h"

namespace tarvane {

QString comparable(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'\r':
            result += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            break;
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
        case 0x0085: // next line
            result += u'\n';
            break;
        case 0x00A0: // no-break space
        case 0x202F: // narrow no-break space
        case 0x2007: // figure space
            result += u' ';
            break;
        case 0xFFFC: // object replacement character
        case 0xFEFF: // byte order mark, zero-width no-break space
        case 0x200B: // zero-width space
            break;
        default:
            result += QChar(c);
        }
    }
    return result;
}

} // namespace tarvane
