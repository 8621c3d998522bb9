/*
 * Posts each call as a queued Qt meta-call on a private QObject, so Clear can drop only this
 * queue's pending calls through that object.
 */
#include "util/Posting.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include "util/AppException.h"

TPostQueue::TPostQueue()
    : Target(std::make_unique<QObject>())
{}

TPostQueue::~TPostQueue() = default;

void TPostQueue::Post(std::function<void()> call)
{
    QMetaObject::invokeMethod(
        Target.get(), [call = std::move(call)] { CallGuarded(call); }, Qt::QueuedConnection);
}

void TPostQueue::Clear()
{
    QCoreApplication::removePostedEvents(Target.get(), QEvent::MetaCall);
}
