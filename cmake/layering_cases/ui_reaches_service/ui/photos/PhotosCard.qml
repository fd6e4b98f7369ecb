import QtQuick
import se.quillborn.backup.overview

Item {}
