#pragma once
// The window's controls by what they are for. The keyboard handling, the focus ring and
// the accessibility layer attach to these views through it and never use the window's
// own names for them; what the player does they read from the player's state.
//
// Thread: main thread only.

#include <vector>

class QLabel;
class QWidget;
class QLineEdit;

namespace velora::ui {

class FeedListView;
class ImageControl;
class LimitedTextEdit;
class TSlider;

// One of the programme guide's lists, with the detail box a row opens and the text in
// it, which takes the focus when the box opens.
struct GuideList {
    FeedListView* list = nullptr;
    QWidget* detail = nullptr;
    QWidget* detailText = nullptr;
};

struct WindowControls {
    ImageControl* playButton = nullptr;   // the play/stop button's press area
    ImageControl* playPicture = nullptr;  // the face it shows, larger than the press area
    TSlider* volume = nullptr;
    ImageControl* volumeLeftCap = nullptr;  // the speaker pictures at the volume's ends
    ImageControl* volumeRightCap = nullptr;
    ImageControl* tabStrip = nullptr;
    // The message form.
    QLineEdit* nameField = nullptr;
    QLineEdit* mailField = nullptr;
    LimitedTextEdit* messageField = nullptr;
    ImageControl* sendButton = nullptr;
    // The contact panel's strips that only show the address they read, and those that
    // open a page when clicked.
    ImageControl* mailStrip = nullptr;
    ImageControl* phoneStrip = nullptr;
    ImageControl* webLink = nullptr;
    ImageControl* addressLink = nullptr;
    ImageControl* stationLinkA = nullptr;
    ImageControl* stationLinkB = nullptr;
    // The programme guide: the schedule, the announcements, and the buttons beside them
    // (the days, the announcement detail's close button).
    GuideList schedule;
    GuideList announcements;
    std::vector<QWidget*> guideButtons;
    // The status and the title as the window shows them.
    QLabel* statusLabel = nullptr;
    QLabel* titleLabel = nullptr;
    // The pictures that only decorate: the panels' backgrounds, the play button's face,
    // the volume's end caps and the social icons (the links are the hotspots above them).
    std::vector<const QWidget*> decorations;
};

}  // namespace velora::ui
