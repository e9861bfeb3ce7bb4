#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace orvento {

class ChromeButton;
class ScrollView;

// The page-wise bon area: a page area the user cannot drag (it moves only
// by the footer's buttons, a reveal and the snap to a page start) and the
// footer "Zurück", "Weiter" and "Seite n / m". The page bookkeeping follows
// the scroll position; a change of the page area's width or of the content
// recounts after the next frame, at most once per frame, and snaps the
// view back to a page start.
class PagedBonViewport : public QWidget {
    Q_OBJECT
public:
    // Runs a callback after the next frame (the window frame's, by default).
    using AfterFrame = std::function<void(std::function<void()>)>;

    static constexpr int padding = 3;
    static constexpr int buttonHeight = 44;
    static constexpr int buttonWidth = 116;
    static constexpr int footerHeight = buttonHeight + 8;

    explicit PagedBonViewport(QWidget *parent = nullptr);
    ~PagedBonViewport() override;

    // The page area's content (owned): sized by its size hint along the pages.
    void setContent(QWidget *content);
    ScrollView *pageArea() const { return scroll_; }
    // The space the page layout gets (at least 1 × 1).
    QSizeF pageAreaSize() const;
    void setAfterFrame(AfterFrame afterFrame) { afterFrame_ = std::move(afterFrame); }

    int page() const { return page_; }
    int pageCount() const { return pageCount_; }
    double pageWidth() const { return pageWidth_; }
    bool metricsScheduled() const { return metricsScheduled_; }
    QString counterText() const;
    int recounts() const { return recounts_; }

    // Jumps (without animation) to the page's start.
    void go(int page);
    // One recount after the current frame.
    void refreshMetrics();

    ChromeButton *previousButton() const { return previous_; }
    ChromeButton *nextButton() const { return next_; }

signals:
    // The page area took a new size: the layout must be made again.
    void pageAreaResized();
    // Page or page count changed.
    void pageChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onScroll();
    void recount();
    void setMetrics(int page, int pageCount);
    void syncFooter();

    ScrollView *scroll_;
    ChromeButton *previous_;
    ChromeButton *next_;
    AfterFrame afterFrame_;
    int page_ = 0;
    int pageCount_ = 1;
    double pageWidth_ = 1.0;
    bool metricsScheduled_ = false;
    int recounts_ = 0;
    double lastExtent_ = -1.0;
    double lastViewport_ = -1.0;
};

} // namespace orvento
