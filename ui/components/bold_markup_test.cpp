/*
 * Compares boldMarkup's exact output for a table of texts, among them one with a tag inside a bold
 * passage, which must come out escaped.
 */
#include "ui/components/bold_markup.h"

#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

namespace quillborn::ui {
namespace bold_markup_test {

TEST(BoldMarkup, PairsOfAsterisksBecomeBoldAndEverythingElseIsEscaped) {
    const struct {
        const char* text;
        const char* styled;
    } cases[] = {
        {"Skriv **BEKRÄFTA** för att fortsätta:", "Skriv <b>BEKRÄFTA</b> för att fortsätta:"},
        {"kommer att **raderas permanent** från A & B.", "kommer att <b>raderas permanent</b> från A &amp; B."},
        {"**a** och **<b>**", "<b>a</b> och <b>&lt;b&gt;</b>"},
        {"ett ** utan par", "ett ** utan par"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The literals hold letters such as "Ä" and "ö", so they are read as UTF-8.
        EXPECT_EQ(boldMarkup(QString::fromUtf8(c.text)), QString::fromUtf8(c.styled));
    }
}

}  // namespace bold_markup_test
}  // namespace quillborn::ui
