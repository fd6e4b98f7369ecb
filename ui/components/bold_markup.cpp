/*
 * Escapes the text piece by piece between the markers, so that only the tags added here act as
 * markup.
 */
#include "ui/components/bold_markup.h"

namespace quillborn::ui {

QString boldMarkup(const QString& text) {
    static const QString kMarker = QStringLiteral("**");
    QString styled;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(kMarker, from);
        const qsizetype close = open < 0 ? -1 : text.indexOf(kMarker, open + kMarker.size());
        // Without a closing marker the rest goes out escaped, a lone "**" included; this is also
        // the way out for empty text.
        if (close < 0) {
            styled += text.mid(from).toHtmlEscaped();
            return styled;
        }
        styled += text.mid(from, open - from).toHtmlEscaped() + QStringLiteral("<b>")
                  + text.mid(open + kMarker.size(), close - open - kMarker.size()).toHtmlEscaped()
                  + QStringLiteral("</b>");
        from = close + kMarker.size();
    }
}

}  // namespace quillborn::ui
