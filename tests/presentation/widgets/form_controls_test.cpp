/*
 * Places one of each form control at fixed coordinates, then checks their colours, names and
 * reactions to taps and keys. The callbacks append to one shared log, so a single comparison
 * proves which controls fired, in which order and with which value. Progress indicators are
 * checked by comparing images over simulated time and by reading values back. A separate test lays
 * out a dialog frame whose content is taller than its window.
 */
#include "presentation/widgets/form_controls.h"

#include "presentation/widgets/scroll_view.h"

#include "support/screen/screen.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvento {
namespace {

using test::Screen;

class FormControlsFixture : public ::testing::Test {
protected:
    // The coordinates set here are repeated as sample points in LooksAndNames, so moving a control
    // means moving its points too.
    void SetUp() override
    {
        screen_ = std::make_unique<Screen>(nullptr, QSize(520, 360));
        holder_ = new QWidget;
        filled_ = new FormButton(FormButton::Kind::filled, QStringLiteral("Speichern"), [this] { log_ << "filled"; }, holder_);
        filled_->setGeometry(10, 10, 150, 48);
        outlined_ = new FormButton(FormButton::Kind::outlined, QStringLiteral("Testen"), [this] { log_ << "outlined"; }, holder_);
        outlined_->setGeometry(170, 10, 150, 48);
        outlined_->setIcon(Icons::refresh);
        text_ = new FormButton(FormButton::Kind::text, QStringLiteral("Abbrechen"), [this] { log_ << "text"; }, holder_);
        text_->setGeometry(330, 10, 150, 48);
        // It has a working callback, so a press that wrongly got through would show up in the log.
        disabled_ = new FormButton(FormButton::Kind::filled, QStringLiteral("Aus"), [this] { log_ << "disabled"; }, holder_);
        disabled_->setGeometry(10, 66, 150, 48);
        disabled_->setEnabled(false);
        segments_ = new SegmentedControl({{QStringLiteral("Hell"), std::nullopt}, {QStringLiteral("Dunkel"), std::nullopt},
                                          {QStringLiteral("Auto"), std::nullopt}},
                                         0, [this](int i) { log_ << QStringLiteral("segment %1").arg(i); }, holder_);
        segments_->setGeometry(170, 70, 330, 40);
        choice_ = new Chip(Chip::Kind::choice, QStringLiteral("Tisch"), false, [this](bool on) { log_ << QStringLiteral("choice %1").arg(on); }, holder_);
        choice_->setGeometry(10, 130, choice_->sizeHint().width(), 32);
        filter_ = new Chip(Chip::Kind::filter, QStringLiteral("Nur offene"), true, [this](bool on) { log_ << QStringLiteral("filter %1").arg(on); }, holder_);
        filter_->setGeometry(120, 130, filter_->sizeHint().width(), 32);
        check_ = new CheckBox(false, [this](bool on) { log_ << QStringLiteral("check %1").arg(on); }, QStringLiteral("Ton bei neuen Bons"), holder_);
        check_->setGeometry(10, 180, 300, 40);
        bar_ = new ProgressIndicator(ProgressIndicator::Kind::linear, 0.5, holder_);
        bar_->setGeometry(10, 240, 200, 4);
        // No value means the progress is unknown, which is the state that animates.
        ring_ = new ProgressIndicator(ProgressIndicator::Kind::circular, std::nullopt, holder_);
        ring_->setGeometry(240, 226, 36, 36);
        screen_->setContent(holder_);
        screen_->settle();
    }

    std::unique_ptr<Screen> screen_;
    QWidget *holder_ = nullptr;
    FormButton *filled_ = nullptr, *outlined_ = nullptr, *text_ = nullptr, *disabled_ = nullptr;
    SegmentedControl *segments_ = nullptr;
    Chip *choice_ = nullptr, *filter_ = nullptr;
    CheckBox *check_ = nullptr;
    ProgressIndicator *bar_ = nullptr, *ring_ = nullptr;
    QStringList log_;
};

TEST_F(FormControlsFixture, LooksAndNames)
{
    const QImage image = screen_->grab(QStringLiteral("form_controls"));
    const AppTheme &theme = screen_->scope().theme();
    // The point lies 6 pixels right of and 4 below the button's corner at (10, 10), clear of the
    // label.
    EXPECT_TRUE(test::pixelNear(image, QPoint(16, 14), theme.filledButton.background));
    // Disabled: the style's disabled fill over the canvas.
    EXPECT_FALSE(test::pixelNear(image, QPoint(16, 70), theme.filledButton.background));
    // The linear bar: filled to its middle.
    EXPECT_TRUE(test::pixelNear(image, QPoint(50, 241), theme.colorScheme.primary));
    // The bar runs from x 10 to 210 and its value 0.5 fills it up to 110, so 50 is filled and 170
    // is not.
    EXPECT_FALSE(test::pixelNear(image, QPoint(170, 241), theme.colorScheme.primary));
    EXPECT_EQ(filled_->accessibleName(), QStringLiteral("Speichern"));
    EXPECT_EQ(check_->accessibleName(), QStringLiteral("Ton bei neuen Bons"));
}

TEST_F(FormControlsFixture, TapsAndKeys)
{
    screen_->tap(filled_);
    screen_->tap(outlined_);
    screen_->tap(text_);
    screen_->tap(disabled_);
    screen_->tap(screen_->geometryOf(segments_).topLeft() + segments_->segmentRect(2).center().toPoint());
    // Segment 2 is already selected by now, and the log expects no second report.
    screen_->tap(screen_->geometryOf(segments_).topLeft() + segments_->segmentRect(2).center().toPoint());
    screen_->tap(choice_);
    // A choice chip that is on stays on: the second tap logs nothing. The filter chip below starts
    // on, and its tap switches it off.
    screen_->tap(choice_);
    screen_->tap(filter_);
    // The label toggles the box too.
    screen_->tap(screen_->geometryOf(check_).topLeft() + QPoint(200, 20));
    // A bool passed to arg is written as 1 or 0.
    EXPECT_EQ(log_, QStringList({"filled", "outlined", "text", "segment 2", "choice 1", "filter 0", "check 1"}));
    EXPECT_EQ(segments_->selected(), 2);
    EXPECT_TRUE(check_->checked());

    log_.clear();
    filled_->setFocus();
    QTest::keyClick(filled_, Qt::Key_Return);
    // Giving the disabled button a new action must not make it react to keys.
    disabled_->setOnPressed([this] { log_ << "disabled"; });
    QTest::keyClick(disabled_, Qt::Key_Space);
    segments_->setFocus();
    // The taps left segment 2 selected, so one step left reports 1.
    QTest::keyClick(segments_, Qt::Key_Left);
    // The tap on the label checked the box, so this key clears it.
    QTest::keyClick(check_, Qt::Key_Space);
    EXPECT_EQ(log_, QStringList({"filled", "segment 1", "check 0"}));
}

TEST_F(FormControlsFixture, UnknownProgressTurnsOnTheFrameClock)
{
    const QImage before = screen_->grab(QStringLiteral("form_controls_progress"));
    // Simulated time moves on by 400 ms, enough for the ring to be drawn at another angle.
    screen_->advance(Millis(400));
    const QImage after = screen_->grab(QStringLiteral("form_controls_progress_later"));
    const QRect ring = screen_->geometryOf(ring_);
    EXPECT_NE(before.copy(ring), after.copy(ring));
    // Values outside the range are brought back into 0 to 1: NaN reads as 0 and 7 as 1.
    bar_->setValue(std::nan(""));
    EXPECT_EQ(bar_->value(), std::optional<double>(0.0));
    bar_->setValue(7.0);
    EXPECT_EQ(bar_->value(), std::optional<double>(1.0));
}

class TallContent : public QWidget {
public:
    // Twice the height of the 300-pixel screen used below, so the dialog's content has to scroll.
    QSize sizeHint() const override { return QSize(300, 600); }
};

TEST(DialogFrameTest, TitleOnOneLineActionsAtTheRight)
{
    auto *content = new TallContent;
    auto *ok = new FormButton(FormButton::Kind::filled, QStringLiteral("OK"), [] {});
    auto *cancel = new FormButton(FormButton::Kind::text, QStringLiteral("Abbrechen"), [] {});
    // The title holds a line break and 200 wide letters, so it could neither stay on one line nor
    // fit the width as given.
    auto *frame = new DialogFrame(QStringLiteral("Erste\nZweite ") + QString(200, u'W'), content, {cancel, ok});
    Screen screen(frame, QSize(400, 300));
    screen.settle();
    // QRect::right() and bottom() name the last pixel inside the rectangle, hence the 1 added
    // before comparing with an edge.
    EXPECT_EQ(ok->geometry().right() + 1, 400 - DialogFrame::padding);
    EXPECT_LT(cancel->geometry().right(), ok->geometry().left());
    EXPECT_EQ(ok->geometry().bottom() + 1, 300 - DialogFrame::padding);
    EXPECT_GT(frame->scroll()->extent(), 0);
    screen.grab(QStringLiteral("dialog_frame"));
}

} // namespace
} // namespace orvento
