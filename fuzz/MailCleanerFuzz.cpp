// One of the user's writings as the voice profile's corpus reads it: any
// bytes, as UTF-8 text, through the cleaner that takes the mail's headers,
// quotations, reply introductions and signatures out.
//
// Beyond not crashing: the cleaner only takes out, so every line it keeps is
// a line of the text; nothing it keeps is longer than the text.
#include "FuzzCheck.h"

#include "settings/VoiceProfile.h"

#include <QString>
#include <QStringList>

#include <cstdint>

using namespace tarvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString cleaned = VoiceProfile::stripMailNoise(text);
    FUZZ_CHECK(cleaned.size() <= text.size());
    if (cleaned.isEmpty())
        return 0;
    for (const QString& line : cleaned.split(u'\n')) {
        FUZZ_CHECK(text.contains(line));
        VoiceProfile::isSignatureStart(line.trimmed());
    }
    return 0;
}
