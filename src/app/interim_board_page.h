#pragma once

#include "core/async/subscription.h"
#include "presentation/state/app_scope.h"

#include <QWidget>

namespace orvento {

// A stand-in for the board screen until it is built: the workstation, how
// many bons the board holds and the connection status, kept current.
class InterimBoardPage : public QWidget {
    Q_OBJECT
public:
    explicit InterimBoardPage(AppScope &scope, QWidget *parent = nullptr);
    ~InterimBoardPage() override;

    // The lines the page shows, top to bottom.
    QStringList lines() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppScope &scope_;
    Subscription boardSubscription_;
    Subscription statusSubscription_;
};

} // namespace orvento
