import QtQuick
import se.quillborn.backup.components
import se.quillborn.backup.selection

Item {}
