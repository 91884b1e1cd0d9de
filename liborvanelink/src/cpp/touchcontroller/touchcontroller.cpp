#include "touchcontroller.h"

#include "tag.h"
#include "tagdatabase.h"

#ifdef ORVANE_TOUCHPCAP_HEADER
#include ORVANE_TOUCHPCAP_HEADER
#else
#include "touchpcap.h"
#endif

#include <QDebug>
#include <QTimer>

namespace {
constexpr const char* ModeTagName = "touch_mode";
constexpr const char* StateTagName = "touch_state";

// The library's item for the touch on/off state, and its values.
constexpr int TouchOnOffItem = 2;
constexpr unsigned char TouchOn = 1;
constexpr unsigned char TouchOff = 0;
// FingerGloveMode's first argument.
constexpr int FingerGloveRead = 0;
constexpr int FingerGloveWrite = 1;
// The library copies names into buffers of this size (NUL included).
constexpr int NameBufferSize = 64;

// Status word bits, in the order their debug lines are written.
constexpr int InfoSwDisableTouch = 0x1000;
constexpr int InfoWaterDisableTouch = 0x800;
constexpr int InfoExtDisableTouch = 0x400;
struct StatusBit
{
    int mask;
    const char* name;
};
constexpr StatusBit StatusBits[] = {
    { 0x200, "INFO_STRAY_CONFIDENCE" },
    { InfoExtDisableTouch, "INFO_EXT_DISABLE_TOUCH" },
    { InfoWaterDisableTouch, "INFO_WATER_DISABLE_TOUCH" },
    { InfoSwDisableTouch, "INFO_SW_DISABLE_TOUCH" },
    { 0x8000, "INFO_STRAY_INVALID" },
    { 1 << 21, "INFO_NOISE_CONDITION" },
    { 1 << 22, "INFO_WATER_CONDITION" },
};

// Values of tag `touch_state`.
constexpr int StateNormal = 0;
constexpr int StateSoftwareDisabled = 1;
constexpr int StateWaterDisabled = 2;
constexpr int StateExternallyDisabled = 3;

// A name from the library's buffer: at most the buffer, up to its first NUL.
QString nameFrom(const char (&buffer)[NameBufferSize])
{
    return QString::fromUtf8(buffer, int(qstrnlen(buffer, NameBufferSize)));
}
} // namespace

TouchController::TouchController(TagDatabase* tags, QObject* parent)
    : QObject(parent)
    , m_tagDatabase(tags)
{
    if (m_tagDatabase) {
        m_modeTag = m_tagDatabase->get(QString::fromLatin1(ModeTagName));
        m_stateTag = m_tagDatabase->get(QString::fromLatin1(StateTagName));
    }
    if (!m_modeTag)
        qWarning() << "Missing tag" << QString::fromLatin1(ModeTagName);
    if (!m_stateTag)
        qWarning() << "Missing tag" << QString::fromLatin1(StateTagName);

    // No other thread knows this object yet.
    initDevice();

    // The timer moves with the object into the touch thread, where its
    // time-outs then run.
    m_statusTimer = new QTimer(this);
    connect(m_statusTimer, &QTimer::timeout, this, &TouchController::checkDeviceState);
    m_statusTimer->start(StatusPollMs);
}

TouchController::~TouchController()
{
    std::lock_guard<std::mutex> locker(m_lock);
    closeDevice();
}

void TouchController::initDevice()
{
    closeDevice();
    m_open = OpenDevice() != 0;
    if (!m_open) {
        qCritical() << "TouchController::OpenDevice failed";
        return;
    }

    const bool restarted = EX5960SoftRestart(0) != 0;
    if (!restarted)
        qDebug() << "EX5960SoftRestart failed -" << restarted;

    char model[NameBufferSize] = {};
    char type[NameBufferSize] = {};
    char version[NameBufferSize] = {};
    bool named = true;
    if (GetDevModelName(model) == 0) {
        qCritical() << "TouchController - GetDevModelName failed!";
        named = false;
    } else if (GetDevTypeName(type) == 0) {
        qCritical() << "TouchController - GetDevTypeName failed!";
        named = false;
    } else if (GetDevVersionName(version) == 0) {
        qCritical() << "TouchController - GetDevVersionName failed!";
        named = false;
    }
    if (!named) {
        closeDevice();
        return;
    }
    m_model = nameFrom(model);
    m_type = nameFrom(type);
    m_version = nameFrom(version);
    qInfo() << "TouchController detected:" << m_type << m_model << m_version;

    setTouchMode(FingerMode);
}

void TouchController::closeDevice()
{
    if (m_open) {
        CloseDevice();
        m_open = false;
    }
}

int TouchController::touchState()
{
    unsigned char state = TouchOff;
    if (m_open && PCAPGetTouchState(TouchOnOffItem, &state) != 0)
        return state;
    qCritical() << "TouchController - PCAPGetTouchState failed!";
    return TouchError;
}

bool TouchController::setTouchState(int on)
{
    if (m_open) {
        if (touchState() == on)
            return true;
        PCAPSetTouchState(TouchOnOffItem, on ? TouchOn : TouchOff);
        // Preset to the opposite, so a failed read-back never passes.
        unsigned char readBack = on ? TouchOff : TouchOn;
        PCAPGetTouchState(TouchOnOffItem, &readBack);
        if (readBack == on)
            return true;
    }
    qCritical() << "TouchController - PCAPSetTouchState(" << on << ") failed!";
    return false;
}

int TouchController::fingerGloveMode()
{
    if (!m_open)
        return TouchError;
    unsigned char value = static_cast<unsigned char>(TouchError);
    if (FingerGloveMode(FingerGloveRead, &value) == 0) {
        qCritical() << "TouchController - GET FingerGloveMode failed!";
        return TouchError;
    }
    return value;
}

bool TouchController::setFingerGloveMode(int value)
{
    unsigned char byte = static_cast<unsigned char>(value);
    if (m_open && FingerGloveMode(FingerGloveWrite, &byte) != 0)
        return true;
    qCritical() << "TouchController - SET FingerGloveMode(" << value << ") failed!";
    return false;
}

int TouchController::touchMode()
{
    std::lock_guard<std::mutex> locker(m_lock);
    const int state = touchState();
    const int glove = fingerGloveMode();
    if (state < 0 || glove < 0)
        return TouchError;
    if (state == 0)
        return TouchDisabled;
    return glove + 1;
}

void TouchController::setTouchMode(int mode)
{
    std::lock_guard<std::mutex> locker(m_lock);
    bool done = false;
    if (mode < TouchDisabled || mode > WaterRejectionDisabled) {
        // Modes come from REST and JSON clients: nothing outside the scale
        // reaches the controller's firmware.
        qWarning() << "TouchController::setTouchMode: refusing mode" << mode << "outside"
                   << TouchDisabled << "to" << WaterRejectionDisabled;
    } else {
        done = setTouchState(mode >= FingerMode ? 1 : 0);
        // Touch off needs no finger/glove value: none is sent.
        if (done && mode >= FingerMode)
            done = setFingerGloveMode(mode - 1);
    }
    // Written under the lock, so the tag always ends with the last mode set.
    if (m_modeTag)
        m_modeTag->setValue(QVariant(done ? mode : TouchError));
}

void TouchController::checkDeviceState()
{
    std::lock_guard<std::mutex> locker(m_lock);
    int info = 0;
    if (GetDevStateInfo(&info) == 0 || info == m_infoCode)
        return;

    if (info == 0)
        qDebug("TouchController: INFO_NORMAL_STATE");
    for (const StatusBit& bit : StatusBits)
        if (info & bit.mask)
            qDebug("TouchController: %s", bit.name);

    m_infoCode = info;
    if (!m_stateTag)
        return;
    int state = StateNormal;
    if (info & InfoSwDisableTouch)
        state = StateSoftwareDisabled;
    else if (info & InfoWaterDisableTouch)
        state = StateWaterDisabled;
    else if (info & InfoExtDisableTouch)
        state = StateExternallyDisabled;
    m_stateTag->setValue(QVariant(state));
}
