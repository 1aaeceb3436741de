/*
 * Loads one plug-in, restores its saved state and parameters, and then passes control, polling and
 * snapshot calls on to it. create() applies the checks for the format; the constructor then builds
 * the engine object, restores into it and resets it. From then on audioUnit_ decides what the
 * untyped handle_ is cast to: set means ZBAUProcessor, null means ZBVSTPlugin. snapshot() writes
 * the live values into an insert from which the constructor can load again.
 */
#include "KorvelPodcast/Engine/NativePlugin.hpp"

#include "AUHost/AUHost.h"
#include "KorvelPodcast/Engine/PluginLoadValidation.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "VSTHost/VSTHost.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

namespace KorvelPodcast {

using PodcastCore::PluginFormat;
using PodcastCore::PluginInsert;
using PodcastCore::PodcastError;

namespace {

constexpr double sampleRate = 48000.0;
// Audio Units with more parameters are cut off at this count in the parameter list, in change
// detection and in snapshots.
constexpr std::size_t maximumParameters = 4096;

std::mutex seamLock;
PluginLoadValidation* validationOverride = nullptr;
NativePlugin::AudioUnitInstantiator instantiator; // none: no Audio Units on this platform

// The whole text has to be one number that fits T: "12" gives 12, while "12x", " 12", an empty
// text, "-1" for an unsigned T or a number too large give none.
template <class T> std::optional<T> decimal(const std::string& text) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Two finite ends are not enough: their difference can still overflow to infinity, and the
// conversion from 0..1 multiplies by it.
bool finiteRange(const AudioUnitParameterInfo& p) {
    return std::isfinite(p.minimum) && std::isfinite(p.maximum) && std::isfinite(p.maximum - p.minimum);
}

} // namespace

// The reference is used after the lock is released and an override is not owned here, so whoever
// sets one has to keep it alive while plug-ins are being created. Setting null brings back the
// shared gate.
PluginLoadValidation& NativePlugin::loadValidation() {
    std::lock_guard guard(seamLock);
    return validationOverride ? *validationOverride : PluginLoadValidation::shared();
}

void NativePlugin::setLoadValidation(PluginLoadValidation* validation) {
    std::lock_guard guard(seamLock);
    validationOverride = validation;
}

void NativePlugin::setAudioUnitInstantiator(AudioUnitInstantiator next) {
    std::lock_guard guard(seamLock);
    instantiator = std::move(next);
}

std::shared_ptr<NativePlugin> NativePlugin::create(const PluginInsert& insert, std::int64_t channels) {
    if (insert.format == PluginFormat::audioUnit) {
        if (!insert.audioUnit)
            throw PodcastError("AU-Kennung fehlt.");
        const auto& identity = *insert.audioUnit;
        if (identity.type != PodcastCore::audioUnitEffectType || identity.subtype == 0 ||
            identity.manufacturer == 0)
            throw PodcastError("Nur Audio-Unit-Effekte (aufx) sind erlaubt.");
        AudioUnitInstantiator instantiate;
        {
            // Copied so that the instantiation runs without the lock; a slow one would otherwise
            // block loadValidation() and the setters, and one that calls them would deadlock.
            std::lock_guard guard(seamLock);
            instantiate = instantiator;
        }
        auto unit = instantiate ? instantiate(identity) : nullptr;
        if (!unit)
            throw PodcastError("Audio Unit ist nicht installiert oder nicht kompatibel: " + insert.name);
        return std::make_shared<NativePlugin>(insert, channels, std::move(unit));
    }
    loadValidation().ensure(insert, channels);
    return std::make_shared<NativePlugin>(insert, channels);
}

// handle_ is set only after the final reset has succeeded. A throw from here skips the destructor,
// so the failure checks after creation destroy the engine object themselves.
NativePlugin::NativePlugin(const PluginInsert& insert, std::int64_t channels,
                           std::shared_ptr<AudioUnitObject> audioUnit) {
    insert.validate();
    char error[2048] = {};
    if (insert.format == PluginFormat::audioUnit) {
        if (!audioUnit)
            throw PodcastError("Audio Unit muss asynchron vorbereitet werden: " + insert.name);
        // The saved full state is a property list of the other platform; its bytes travel unread.
        auto* processor = ZBAUCreate(audioUnit->unit(), static_cast<std::uint32_t>(channels), error,
                                     static_cast<std::uint32_t>(sizeof error), sampleRate);
        if (!processor)
            throw PodcastError(insert.name + ": " + error);
        if (audioUnit->hasParameterTree()) {
            for (const auto& [key, stored] : insert.parameters) {
                auto address = decimal<std::uint64_t>(key);
                if (!address)
                    continue;
                auto p = audioUnit->parameterWithAddress(*address);
                // Entries that do not fit the unit are skipped rather than failing the load: an
                // unknown address, a parameter that is not writable, or a range that is empty or
                // not finite.
                if (!p || !(p->flags & audioUnitParameterWritable) || !finiteRange(*p) ||
                    !(p->maximum > p->minimum) || !std::isfinite(stored))
                    continue;
                // Saved values are fractions of the range: with minimum -60 and maximum 0, a
                // stored 0.25 sets -45.
                audioUnit->setValue(*address,
                                    p->minimum + (p->maximum - p->minimum) * static_cast<float>(stored));
            }
        }
        if (!ZBAUReset(processor)) {
            ZBAUDestroy(processor);
            throw PodcastError(insert.name +
                               ": Audio Unit kann nach Laden des Zustands nicht vorbereitet werden.");
        }
        handle_ = processor;
        descriptor_ = insert;
        channels_ = channels;
        audioUnit_ = std::move(audioUnit);
        // Baseline for poll(), taken after the restore so that the restored values do not count as
        // a change.
        auParameterValues = audioUnitValues();
        return;
    }
    loadValidation().ensure(insert, channels);
    auto* plugin =
        ZBVSTCreate(insert.bundlePath.c_str(), insert.classID.c_str(), static_cast<std::uint32_t>(channels),
                    error, static_cast<std::uint32_t>(sizeof error), sampleRate);
    if (!plugin)
        throw PodcastError(insert.name + ": " + error);
    // The index is also the kind number passed to the ZBVST functions: 0 for component state, 1
    // for controller state. snapshot() uses the same order, and the two have to agree.
    const Base::Bytes* states[2] = {&insert.componentState, &insert.controllerState};
    for (std::uint32_t kind = 0; kind < 2; ++kind) {
        const Base::Bytes& bytes = *states[kind];
        if (bytes.empty())
            continue;
        if (!ZBVSTRestoreState(plugin, kind, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               static_cast<std::uint32_t>(bytes.size()))) {
            ZBVSTDestroy(plugin);
            throw PodcastError("Plug-in-Zustand kann nicht geladen werden: " + insert.name);
        }
    }
    // Set after both states, so that loading a state does not overwrite them. A key above
    // 4294967295 does not fit the id type and is skipped.
    for (const auto& [key, value] : insert.parameters)
        if (auto id = decimal<std::uint32_t>(key))
            ZBVSTSetParameter(plugin, *id, value);
    if (!ZBVSTResetProcessing(plugin)) {
        ZBVSTDestroy(plugin);
        throw PodcastError(insert.name +
                           ": Plug-in kann nach Laden des Zustands nicht vorbereitet werden (Format "
                           "oder Latenz über 10 Sekunden).");
    }
    handle_ = plugin;
    descriptor_ = insert;
    channels_ = channels;
}

NativePlugin::~NativePlugin() {
    // Copied into locals because a queued call runs after this object is gone and must not use its
    // members.
    void* h = handle_;
    auto unit = audioUnit_;
    auto destroy = [h, unit] {
        if (unit)
            ZBAUDestroy(static_cast<ZBAUProcessor*>(h));
        else
            ZBVSTDestroy(static_cast<ZBVSTPlugin*>(h));
    };
    auto* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, destroy, Qt::QueuedConnection); // the unit lives until then
    else
        destroy();
}

std::optional<std::string> NativePlugin::editorProblem() const {
    if (audioUnit_)
        return std::nullopt;
    char buffer[1024] = {};
    ZBVSTCopyEditorError(static_cast<ZBVSTPlugin*>(handle_), buffer, sizeof buffer);
    if (buffer[0] == 0)
        return std::nullopt;
    return std::string(buffer);
}

// Values are in the unit's own range, not 0 to 1. The map is ordered by address, so poll() can
// compare two readings even if the unit lists its parameters in another order.
NativePlugin::ValueMap NativePlugin::audioUnitValues() const {
    ValueMap values;
    if (!audioUnit_ || !audioUnit_->hasParameterTree())
        return values;
    auto all = audioUnit_->allParameters();
    for (std::size_t i = 0; i < std::min(all.size(), maximumParameters); ++i)
        values[all[i].address] = all[i].value;
    return values;
}

std::vector<PluginParameter> NativePlugin::parameters() const {
    std::vector<PluginParameter> list;
    if (audioUnit_) {
        if (!audioUnit_->hasParameterTree())
            return list;
        auto all = audioUnit_->allParameters();
        for (std::size_t i = 0; i < std::min(all.size(), maximumParameters); ++i) {
            const auto& p = all[i];
            const double range = double(p.maximum) - double(p.minimum);
            if (!std::isfinite(p.value) || !finiteRange(p) || !std::isfinite(range) || range < 0)
                continue;
            // With minimum 20, maximum 220 and value 70 this gives 0.25. An empty range gives 0
            // instead of dividing by zero and is reported as read-only below; clamp() catches
            // values outside the range.
            double value = range > 0 ? (double(p.value) - p.minimum) / range : 0;
            std::int64_t steps = 0;
            if (p.unit == 1 || p.unit == 2)
                steps = std::min<std::int64_t>(static_cast<std::int64_t>(range), 2147483648LL);
            list.push_back({p.address, p.displayName, p.unitName, std::clamp(value, 0.0, 1.0), steps,
                            range == 0 || !(p.flags & audioUnitParameterWritable)});
        }
        return list;
    }
    auto* plugin = static_cast<ZBVSTPlugin*>(handle_);
    const std::int32_t n = ZBVSTParameterCount(plugin);
    for (std::int32_t i = 0; i < n; ++i) {
        ZBVSTParameterInfo info{};
        if (!ZBVSTGetParameter(plugin, i, &info))
            continue;
        list.push_back({info.id, info.title, info.units, info.value, info.stepCount, (info.flags & 2) != 0});
    }
    return list;
}

void NativePlugin::setParameter(std::uint64_t id, double value) {
    if (audioUnit_) {
        // A value that is not a number is ignored: it would otherwise set the parameter's maximum.
        if (std::isnan(value))
            return;
        auto p = audioUnit_->parameterWithAddress(id);
        if (!p || !finiteRange(*p))
            return;
        const float c = static_cast<float>(std::clamp(value, 0.0, 1.0));
        audioUnit_->setValue(id, p->minimum + (p->maximum - p->minimum) * c);
        ZBAUMarkDirty(static_cast<ZBAUProcessor*>(handle_));
        return;
    }
    // Casting a larger id would cut it down to 32 bits and hit another parameter: 4294967297 would
    // become 1.
    if (id > std::numeric_limits<std::uint32_t>::max())
        return;
    ZBVSTSetParameter(static_cast<ZBVSTPlugin*>(handle_), static_cast<std::uint32_t>(id), value);
}

void NativePlugin::poll() {
    if (!audioUnit_) {
        ZBVSTPollChanges(static_cast<ZBVSTPlugin*>(handle_));
        return;
    }
    auto* processor = static_cast<ZBAUProcessor*>(handle_);
    ZBAUPoll(processor);
    const auto now = std::chrono::steady_clock::now();
    // A zero time point means no comparison has run yet, so the first call goes on. After that,
    // calls within 100 ms of the last comparison stop here; ZBAUPoll above still runs on each
    // call.
    if (auPollTime != std::chrono::steady_clock::time_point{} &&
        now - auPollTime <= std::chrono::milliseconds(100))
        return;
    auPollTime = now;
    auto values = audioUnitValues();
    // Finds changes made inside the unit by comparing readings. The new reading becomes the
    // baseline, so the same change is not found again.
    if (values != auParameterValues) {
        auParameterValues = std::move(values);
        ZBAUMarkDirty(processor);
    }
}

PluginInsert NativePlugin::snapshot(const PluginInsert& from) const {
    PluginInsert next = from;
    if (audioUnit_) {
        // The full state cannot be serialised here: the stored bytes stay as they were.
        next.controllerState.clear();
    } else {
        auto* plugin = static_cast<ZBVSTPlugin*>(handle_);
        if (!ZBVSTCaptureState(plugin))
            throw PodcastError("Plug-in-Zustand zu groß oder nicht lesbar: " + from.name);
        Base::Bytes* states[2] = {&next.componentState, &next.controllerState};
        for (std::uint32_t kind = 0; kind < 2; ++kind) {
            const std::uint32_t size = ZBVSTStateSize(plugin, kind);
            Base::Bytes bytes(size);
            // An empty state skips the copy and is stored as empty bytes, which the constructor
            // skips on the next load.
            if (size > 0 &&
                !ZBVSTCopyState(plugin, kind, reinterpret_cast<std::uint8_t*>(bytes.data()), size))
                throw PodcastError("Plug-in-Zustand zu groß oder nicht lesbar: " + from.name);
            *states[kind] = std::move(bytes);
        }
    }
    // Rebuilt from the live list, so entries the plug-in does not have disappear. The keys are
    // decimal ids, the form that decimal() reads back on load.
    next.parameters.clear();
    for (const auto& p : parameters())
        if (!p.readOnly)
            next.parameters[std::to_string(p.id)] = p.value;
    if (audioUnit_)
        next.validate();
    return next;
}

// The returned function fits only the handle() of the same object, since audioUnit_ decides the
// type of both.
ZBInsertProcess NativePlugin::process() const {
    return audioUnit_ ? &ZBAUProcess : &ZBVSTProcess;
}

bool NativePlugin::reset() {
    if (audioUnit_)
        return ZBAUReset(static_cast<ZBAUProcessor*>(handle_)) != 0;
    return ZBVSTResetProcessing(static_cast<ZBVSTPlugin*>(handle_)) != 0;
}

std::uint32_t NativePlugin::latency() const {
    if (audioUnit_)
        return static_cast<std::uint32_t>(ZBAULatency(static_cast<ZBAUProcessor*>(handle_)));
    return ZBVSTPlannedLatency(static_cast<ZBVSTPlugin*>(handle_));
}

std::uint32_t NativePlugin::tail() const {
    if (audioUnit_)
        return static_cast<std::uint32_t>(ZBAUTail(static_cast<ZBAUProcessor*>(handle_)));
    return ZBVSTTail(static_cast<ZBVSTPlugin*>(handle_));
}

std::int32_t NativePlugin::failure() const {
    if (audioUnit_)
        return ZBAUFailure(static_cast<ZBAUProcessor*>(handle_));
    return ZBVSTFailure(static_cast<ZBVSTPlugin*>(handle_));
}

// For an Audio Unit, this class marks the processor dirty only in setParameter() and poll(), so
// noticing values changed by the unit itself depends on poll() being called.
std::uint32_t NativePlugin::dirtyVersion() const {
    if (audioUnit_)
        return static_cast<std::uint32_t>(ZBAUDirtyVersion(static_cast<ZBAUProcessor*>(handle_)));
    return static_cast<std::uint32_t>(ZBVSTDirtyVersion(static_cast<ZBVSTPlugin*>(handle_)));
}

} // namespace KorvelPodcast
