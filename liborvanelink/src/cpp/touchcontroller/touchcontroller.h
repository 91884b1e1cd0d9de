#pragma once

#include <QObject>
#include <QString>

#include <mutex>

class Tag;
class TagDatabase;
class QTimer;

// Switches the display's touch input on and off, selects finger, glove or
// water-rejection-off mode and watches the controller's status word through
// the touch-controller library; publishes them in tags `touch_mode` and
// `touch_state`. Created in the main thread (where it opens the device), then
// moved to the touch thread, where its 1000 ms status poll runs. touchMode()
// and setTouchMode() are called directly from other threads (REST handlers,
// the main thread), so one mutex guards every exchange with the device.
class TouchController : public QObject
{
    Q_OBJECT
public:
    // The mode scale, also the values of tag `touch_mode`. A mode m of 1 or
    // more is the library's finger/glove value m - 1 with touch on.
    static constexpr int TouchError = -1;
    static constexpr int TouchDisabled = 0;
    static constexpr int FingerMode = 1;
    static constexpr int GloveMode = 2;
    static constexpr int WaterRejectionDisabled = 3;

    // Status poll period (ms).
    static constexpr int StatusPollMs = 1000;

    explicit TouchController(TagDatabase* tags, QObject* parent = nullptr);
    ~TouchController() override;

    // The current mode on the scale above; TouchError when the device is
    // closed or does not answer.
    int touchMode();
    // Switches to `mode` and writes it to `touch_mode`, or -1 when any step
    // fails. Modes outside 0..3 are refused without touching the device.
    void setTouchMode(int mode);

signals:
    // Declared for clients; the status reaches them through `touch_state`.
    void stateChanged(int state);

private slots:
    void checkDeviceState();

private:
    // Called with m_lock held, except initDevice(), which runs from the
    // constructor before any other caller exists.
    void initDevice();
    void closeDevice();
    int touchState();
    bool setTouchState(int on);
    int fingerGloveMode();
    bool setFingerGloveMode(int value);

    std::mutex m_lock;
    bool m_open = false;
    int m_infoCode = 0;
    QString m_model;
    QString m_type;
    QString m_version;
    TagDatabase* m_tagDatabase = nullptr;
    Tag* m_modeTag = nullptr;
    Tag* m_stateTag = nullptr;
    QTimer* m_statusTimer = nullptr;
};
