#pragma once
// Readability of the boxes a window fills itself: a drop-down's chosen item
// and a read-only box's text (or, empty, its hint) must fit the room the
// style gives them, else the user sees "Uppe" for "Upper" or only the end of
// a key. Boxes the user types into scroll by design and are left out.
#include <QComboBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

#include <string>
#include <vector>

namespace testkit {

inline std::vector<std::string> clippedBoxes(QWidget& window)
{
    std::vector<std::string> out;
    const auto report = [&out](QWidget* w, const QString& text, int room, int need) {
        out.push_back(QStringLiteral("%1 \"%2\": %3 pixels for the text, it needs %4")
                          .arg(QString::fromLatin1(w->metaObject()->className()), text)
                          .arg(room)
                          .arg(need)
                          .toStdString());
    };
    for (QComboBox* combo : window.findChildren<QComboBox*>()) {
        if (!combo->isVisibleTo(&window) || combo->isEditable())
            continue;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.frame = combo->hasFrame();
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        // Every item, not only the one shown now: the user picks the others.
        for (int i = 0; i < combo->count(); ++i) {
            const QString text = combo->itemText(i);
            const int need = combo->fontMetrics().horizontalAdvance(text);
            if (!text.trimmed().isEmpty() && need > field.width())
                report(combo, text, field.width(), need);
        }
    }
    for (QLineEdit* edit : window.findChildren<QLineEdit*>()) {
        if (!edit->isVisibleTo(&window) || !edit->isReadOnly())
            continue;
        const QString text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
        if (text.trimmed().isEmpty())
            continue;
        // Inside the frame, the text margins and two pixels each side.
        const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
        const QMargins m = edit->textMargins();
        const int room = edit->width() - 2 * frame - m.left() - m.right() - 4;
        const int need = edit->fontMetrics().horizontalAdvance(text);
        if (need > room)
            report(edit, text, room, need);
    }
    return out;
}

} // namespace testkit
