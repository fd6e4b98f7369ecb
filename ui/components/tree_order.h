#pragma once

// The order of a folder's children in both trees (the local folders to back
// up, the server's files to restore): folders before files, then names by a
// case-insensitive comparison in the pinned locale (Swedish: "å", "ä", "ö"
// after "z"). Names that compare equal keep no particular order.
//
// A QCollator is not shared between threads: each sort makes its own order.

#include <QCollator>
#include <QString>

namespace quillborn::ui {

class TreeNameOrder {
public:
    TreeNameOrder();

    bool lessThan(bool folderA, const QString& nameA, bool folderB, const QString& nameB) const {
        if (folderA != folderB) {
            return folderA;
        }
        return collator_.compare(nameA, nameB) < 0;
    }

private:
    QCollator collator_;
};

}  // namespace quillborn::ui
