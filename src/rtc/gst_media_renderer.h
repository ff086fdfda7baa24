#pragma once

#include <QObject>

#include "rtc/web_rtc_stack.h"

// Plays a remote participant's stream (GstRemoteStream) on its speaker. The
// local capture is never played back. Use on the UI thread.
class GstMediaRenderer final : public QObject, public MediaRenderer {
  public:
    GstMediaRenderer() = default;
    ~GstMediaRenderer() override;

    void prepare(std::function<void()> done) override;
    void setSource(std::shared_ptr<MediaStream> stream) override;
    std::shared_ptr<MediaStream> source() const override { return _source; }
    void release() override;
    void setVolume(double gain) override;

  private:
    std::shared_ptr<MediaStream> _source;
    bool _released = false;
    double _gain = 1.0;
};
