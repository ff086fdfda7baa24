#include "data/mention.h"

namespace {

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

}  // namespace

bool namesUser(QStringView text, QStringView name) {
    if (name.isEmpty()) {
        return false;
    }
    // One pass of indexOf per occurrence: linear in the text for any name
    // the server accepts (at most 16 code units).
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(name, from, Qt::CaseInsensitive);
        if (at < 0) {
            return false;
        }
        const qsizetype end = at + name.size();
        const bool startsWord = at == 0 || !isWordCharacter(text[at - 1]);
        const bool endsWord = end == text.size() || !isWordCharacter(text[end]);
        // A name that itself begins or ends with punctuation ("-x-") has its
        // own edge.
        if ((startsWord || !isWordCharacter(name.front())) &&
            (endsWord || !isWordCharacter(name.back()))) {
            return true;
        }
        from = at + 1;
    }
}
