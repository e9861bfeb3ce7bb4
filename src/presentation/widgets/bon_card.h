#pragma once

#include "presentation/view/bon_card_layout.h"
#include "presentation/view/bon_card_model.h"
#include "presentation/view/bon_card_state.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orvento {

class ChromeButton;
class CourseCallBadge;
class CourseCallFrame;
class GraphicalSideDishCache;
class ProductionOverview;
class RingButton;
class ScrollView;
class SelectionFlash;
class SelectionFlashTracker;
class BonLineTile;

// What a card's buttons and line gestures call, each with the bon (and the
// line) as the card shows them at that moment. Empty handlers do nothing.
struct BonCardHandlers {
    std::function<void(const Bon &)> onCompleteBon;          // "Bon fertig"
    std::function<void(const Bon &)> onCompleteWithoutPrint; // "Bon ohne Ausdruck fertigstellen"
    // "Bon-Menü": the card's widget and its header's rectangle in window coordinates.
    std::function<void(const Bon &, QWidget *card, const QRect &headerRect)> onBonMenu;
    std::function<void(const Bon &)> onToggleProduction; // the title chip, the panel's close button
    std::function<void(const Bon &)> onHeaderTap;        // the header where no button takes the tap
    std::function<void(const Bon &, const BonLine &)> onLineTap;            // tap on a quantity badge
    std::function<void(const Bon &, const BonLine &)> onLineLongPress;      // long press on a quantity badge
    std::function<void(const Bon &, const BonLine &)> onDecrementQuantity;  // swipe on a quantity badge
    std::function<void(const Bon &, const BonLine &)> onLineComplete;       // complete/hide button
    std::function<void(const Bon &, const BonLine &)> onTogglePreparation;  // preparation marker
    std::function<void(const Bon &, const BonLine &)> onToggleCourseHeader; // a course header's collapse button
    std::function<void(const Bon &, const BonLine &)> onToggleComboHeader;  // a combo header's collapse button
    std::function<void(const Bon &, const BonLine &)> onToggleLineSelection; // tap on a line row
    std::function<void(const Bon &)> onSelectAll;                           // long press on a line row
};

// One bon on the board, drawn from a BonCardModel.
//
// How the bon area drives cards:
// - per bon, BonCardContent::of(bon, inputs, theme) once, kept (shared) while
//   the bon's record, the card's inputs and the theme stay the same;
// - per tick, BonCardModel::of(content, moment, theme) for the cards in view;
// - heights without widgets by measureBonCard, or through a per-bon
//   BonCardHeightCache, which measures again only when a height can change;
// - a widget only for the cards in view, each given its bon's BonCardState
//   (from the area's BonCardStates), the area's SelectionFlashTracker and
//   the handlers, then setModel and setFrameGeometry.
// The card is kept for its
// bon id and takes each new model as it comes: the entries of its line list
// are reconciled by key, so the widget of an unchanged line (its badge's drag,
// its flash) stays. A tick that only moves the clock is a new model with the
// same content.
//
// The widget is the card's frame (bonWidth wide, at most maxHeight high)
// with a margin around it for the shadow: place it with setFrameGeometry.
// Its frame height equals measureBonCard of its model.
class BonCard : public QWidget {
    Q_OBJECT
public:
    static QMargins shadowMargins() { return QMargins(3, 2, 3, 4); }

    explicit BonCard(QWidget *parent = nullptr);
    ~BonCard() override;

    // Taken by value: a caller that lets go of its model moves it in.
    void setModel(BonCardModel model);
    const BonCardModel &model() const { return model_; }
    void setHandlers(BonCardHandlers handlers);
    // The bon's kept state (production choices, the line list's offset),
    // owned by the bon area; none: the card keeps nothing.
    void setCardState(BonCardState *state);
    // Where the line flashes keep their pulses (owned by the bon area).
    void setFlashTracker(SelectionFlashTracker *tracker);
    void setSideDishPictures(GraphicalSideDishCache *pictures);

    // Places the frame at the rectangle (in the parent), the shadow around it.
    void setFrameGeometry(const QRect &frame);
    QRect frameGeometry() const;
    // The frame's height at the theme's bon width, and at a width.
    int frameHeight() const;
    int frameHeightFor(int width) const;
    int frameWidth() const;

    // Parts, for the bon area and tests.
    const BonCardChromeLayout &chromeLayout() const { return chrome_; }
    QWidget *frameWidget() const;
    RingButton *completeButton() const { return complete_; }
    RingButton *completeWithoutPrintButton() const { return completeWithoutPrint_; }
    ChromeButton *bonMenuButton() const { return menu_; }
    QWidget *titleChip() const;
    CourseCallBadge *headerCallBadge() const { return callBadge_; }
    ScrollView *linesView() const { return scroll_; }
    ProductionOverview *productionOverview() const { return production_; }
    // The widget of an entry of the line list by its key: a SelectionFlash
    // for a tile, a CourseCallFrame, a variant box.
    QWidget *entryWidget(const QString &key) const;
    BonLineTile *tile(const QString &key) const;
    // The gutter strip taken from the lines (0 or 12).
    double gutter() const { return gutter_.gutter; }
    // How many entry widgets were made since the card was (for tests of
    // the reconciliation).
    int entriesMade() const { return entriesMade_; }
    // How often the body was laid out (a tick that changes no height lays out nothing).
    int bodyLayouts() const { return bodyLayouts_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    // The frame's height at its width changed (a new model, the production
    // panel's choices): whoever places the card may need to move it.
    void frameHeightChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void followTheme();
    class Frame;
    class Lines;
    class Gutter;
    class VariantBox;
    class Marks;
    class TitleChip;
    class DrinkBoxView;

    void syncHeader();
    void syncBody();
    void reconcile();
    QWidget *entryFor(const BonCardEntry &entry, std::map<QString, QPointer<QWidget>> &made);
    SelectionFlash *tileFor(const BonCardTile &tile, std::map<QString, QPointer<QWidget>> &made);
    void relayout();
    void lineCall(const QString &key, std::function<void(const Bon &, const BonLine &)> BonCardHandlers::*handler);
    void bonCall(std::function<void(const Bon &)> BonCardHandlers::*handler);
    void rememberOffset();

    BonCardModel model_;
    BonCardHandlers handlers_;
    BonCardState *state_ = nullptr;
    SelectionFlashTracker *tracker_ = nullptr;
    std::unique_ptr<SelectionFlashTracker> ownTracker_;
    int frameWidth_ = 0; // 0: the theme's bon width
    GraphicalSideDishCache *pictures_ = nullptr;
    BonCardChromeLayout chrome_;
    GutterLayout gutter_;
    int lastFrameHeight_ = -1;
    int frameHeight_ = 0;
    std::optional<BonCardHeightKey> layoutKey_;
    bool bodyDirty_ = true;
    int bodyLayouts_ = 0;
    int entriesMade_ = 0;
    bool restoringOffset_ = false;
    std::optional<double> pendingOffset_;

    Frame *frame_;
    QPointer<RingButton> completeWithoutPrint_;
    QPointer<RingButton> complete_;
    QPointer<ChromeButton> menu_;
    QPointer<TitleChip> title_;
    QPointer<Marks> marks_;
    QPointer<DrinkBoxView> drink_;
    QPointer<CourseCallBadge> callBadge_;
    QPointer<ScrollView> scroll_;
    QPointer<Gutter> gutterWidget_;
    QPointer<Lines> lines_;
    QPointer<ProductionOverview> production_;
    // Entry widgets by key: tiles (their flashes), frames, variant boxes.
    std::map<QString, QPointer<QWidget>> entries_;
    QHash<QString, BonLine> lineByKey_;
    QColor ringColor_;
    QPointer<QObject> themeScope_;
    QMetaObject::Connection themeConnection_;
    bool ringEnabled_ = true;
};

} // namespace orvento
