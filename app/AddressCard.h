#pragma once

// The input card: the address field and the parse button, the cookie
// source, and the parsed video's title and source line. It writes `input`
// and `browser` as the user edits them, and calls `parse()` from Return and
// the parse button. It also takes the link of a drop on the window and
// answers Ctrl+L. Main thread only.

#include "app/Look.h"
#include "model/VideoModel.h"

#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;

namespace lumenkite::app {

class FittedLabel;

class AddressCard : public Card {
public:
    AddressCard(std::shared_ptr<VideoModel> model, const QColor& accent, QWidget* parent = nullptr);

    // Shows the model's fields.
    void refresh();

    QLineEdit* addressField() const { return addressField_; }
    QPushButton* parseButton() const { return parseButton_; }
    // The parse button would be enabled once no job runs.
    bool canParseWhenIdle() const;

    // A drop that carries a link the field takes now (none while a job runs).
    bool acceptsDrop(const QMimeData& dropped) const;
    // The dropped link replaces the address, and the keyboard goes to the
    // field, where Return starts the parse. False when there is none.
    bool takeDrop(const QMimeData& dropped);

private:
    std::shared_ptr<VideoModel> model_;
    // True while refresh() writes into the controls, so that their change
    // signals are not taken for the user's edits.
    bool applying_ = false;
    QLineEdit* addressField_ = nullptr;
    QPushButton* parseButton_ = nullptr;
    QComboBox* browserPicker_ = nullptr;
    QFrame* videoDivider_ = nullptr;
    QWidget* videoRow_ = nullptr;
    FittedLabel* titleLabel_ = nullptr;
    QLabel* sourceLabel_ = nullptr;
    QLabel* subtitleAvailabilityLabel_ = nullptr;
};

} // namespace lumenkite::app
