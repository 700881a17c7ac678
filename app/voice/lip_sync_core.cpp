/*
 * Plays a voice clip and turns its sound into mouth movements in step with it. Every Play ends in
 * PlayClip, which checks the clip, builds a fresh Tap and hands it to the source's filter before
 * starting the sound. From then on the audio thread fills the tap's queues and onFixedUpdate
 * empties them, with the tap's lock between the two. onUpdate watches the talking flag separately
 * and raises the start and end events. The clip and tap stay set after the sound has ended, until
 * Stop or the next clip, so late estimates still reach the mouth.
 */
#include "app/voice/lip_sync_core.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <deque>
#include <mutex>

#include "engine/audio/audio_system.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace pel::app {

namespace {

// The morph name of the vowel whose centre is nearest; empty when none compares.
std::string vowelName(FormantBins bins, float hzPerBin, std::span<const pel::Vec2> centres,
                      std::span<const std::string> names) {
    // A bin times hzPerBin is a frequency. At 44100 Hz and 376 samples a bin is about 117.3 Hz, so
    // bins 7 and 19 are about 821 and 2229 Hz, nearest the default A centre (853, 2183), which
    // gives names[0]. A list with fewer names than centres gives an empty string for the missing
    // ones.
    const int nearest = nearestFormantCentre(static_cast<float>(bins.first) * hzPerBin,
                                             static_cast<float>(bins.second) * hzPerBin, centres);
    return nearest >= 0 && nearest < static_cast<int>(names.size())
               ? names[static_cast<std::size_t>(nearest)]
               : std::string();
}

// A path's bytes with everything but unreserved characters and '/' as %XX.
std::string escapeForAddress(std::string_view path) {
    // A space, 0x20, becomes %20: the high four bits pick the first digit, the low four the
    // second. '%' is escaped as well, so the path must come in unescaped.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        // std::isalnum is undefined for negative values, which a plain char may hold for bytes
        // above 127.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

}  // namespace

// What the audio thread works with for one clip. The settings are copied when the clip
// starts; the talking flag, the position and the queues are shared with the frame thread.
struct LipSyncCore::Tap {
    std::int64_t samples = 0;
    int sampleNum = 0;
    int lpcOrder = 0;
    float df = 0;
    std::vector<pel::Vec2> centres;
    std::vector<std::string> morphNames;

    // Audio thread only.
    LpcFormantAnalyzer analyzer;
    std::vector<float> frame;

    std::atomic<bool> isTalking_{true};
    std::atomic<std::int64_t> position_{0};
    // One entry of each queue per buffer, added and taken together under the lock.
    std::mutex mutex;
    std::deque<float> volumes_;
    std::deque<std::string> vowels_;
    std::deque<int> lengths_;

    // Runs on the audio thread once per buffer and changes the sound only in the buffer that
    // reaches the clip's end. After that, or after Stop, the cleared flag makes it return at once.
    void filter(float* data, int length, int channels) {
        if (!isTalking_.load(std::memory_order_acquire) || channels <= 0 || length <= 0) {
            return;
        }
        // A buffer shorter than sampleNum leaves the rest of the frame silent instead of holding
        // samples of the previous buffer.
        std::fill(frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < sampleNum && i * channels < length; ++i) {
            // Samples are interleaved, so this step takes the first channel. A buffer longer than
            // sampleNum is judged by its beginning alone.
            frame[static_cast<std::size_t>(i)] = data[i * channels];
        }
        const float frameVolumeNow = frameVolume(frame);
        std::string frameVowel =
            vowelName(analyzer.analyze(frame, lpcOrder), df, centres, morphNames);
        // Each estimate lasts as long as the sound of its buffer.
        const int frames = length / channels;
        {
            // The analysis is done before the lock is taken, so the frame thread waits for no more
            // than three appends.
            std::lock_guard lock(mutex);
            volumes_.push_back(frameVolumeNow);
            vowels_.push_back(std::move(frameVowel));
            lengths_.push_back(frames);
        }
        const std::int64_t handed = position_.fetch_add(frames, std::memory_order_acq_rel) + frames;
        // The buffer that reaches the clip's length is faded out: with 4 frames the gains are 1,
        // 0.75, 0.5 and 0.25. The flag falls after its estimate has been queued, so the last one
        // is not lost.
        if (handed >= samples) {
            for (int j = 0; j < frames; ++j) {
                const float gain = static_cast<float>(frames - j) / static_cast<float>(frames);
                for (int c = 0; c < channels; ++c) {
                    data[j * channels + c] *= gain;
                }
            }
            isTalking_.store(false, std::memory_order_release);
        }
    }
};

LipSyncCore::~LipSyncCore() = default;

void LipSyncCore::onCreate() {
    auto* source = object().addComponent<pel::AudioSource>();
    source->playOnCreate = false;
    source->spatialBlend = 1;
    source->spread = 0;
    source->minDistance = 0;
    source->maxDistance = 10;
    audio_ = source;
    if (pel::Object* position = playingPosition.get()) {
        object().setParent(position, false);
    }
    // Last, so that a derived class finds the audio source and the parent already in place.
    Initialize();
}

// The order is that of the Vowel enum and must match morphNames, because the index of the nearest
// centre picks the name.
std::vector<pel::Vec2> LipSyncCore::Centres() const {
    return {{aCenterF1, aCenterF2},
            {iCenterF1, iCenterF2},
            {uCenterF1, uCenterF2},
            {eCenterF1, eCenterF2},
            {oCenterF1, oCenterF2}};
}

bool LipSyncCore::isTalking() const {
    // The audio thread clears this flag when it handles the last buffer, so it can fall while the
    // source still reports that it is playing. No tap means no talk.
    return tap_ && tap_->isTalking_.load(std::memory_order_acquire);
}

bool LipSyncCore::isPlaying() const {
    const pel::AudioSource* source = audio_.get();
    return source != nullptr && source->isPlaying();
}

void LipSyncCore::Play(std::shared_ptr<pel::AudioClip> clip) {
    PlayClip(std::move(clip), true);
}

void LipSyncCore::Play() {
    if (!audioClip) {
        pel::log::warning("No audio clips is set");
        return;
    }
    Play(audioClip);
}

void LipSyncCore::Play(const std::string& path) {
    constexpr std::string_view kFileScheme = "file://";
    if (path.starts_with(kFileScheme)) {
        // The scheme is cut off before escaping and put back after it, as its ':' would otherwise
        // become %3A.
        startRoutine(
            CoPlayFile(std::string(kFileScheme) +
                       escapeForAddress(std::string_view(path).substr(kFileScheme.size()))));
        return;
    }
    pel::Result<std::shared_ptr<pel::AudioClip>> clip =
        world().service<pel::AudioSystem>().loadResource(path);
    if (!clip) {
        pel::log::error("No such file: {}", path);
        return;
    }
    Play(*clip);
}

// The address is taken by value because the routine outlives the call that started it.
pel::Routine LipSyncCore::CoPlayFile(std::string url) {
    std::shared_ptr<pel::AudioClip> clip = pel::AudioClip::loadFileAsync(url);
    // Done covers failure too, so the error is logged and the clip plays only if it is ready.
    // PlayClip checks the talking state again, as another clip may have started during the load.
    co_await pel::WaitUntil{[&clip] { return clip->isDone(); }};
    if (!clip->error().empty()) {
        pel::log::error("{}", clip->error());
    }
    if (clip->isReady()) {
        PlayClip(clip, is3dSound);
    }
}

// Both callers need this before they use sampleNum: with 0, PlayClip would divide by zero and the
// loop in Callibration would not advance.
bool LipSyncCore::CanAnalyse() const {
    if (sampleNum >= 3 && sampleNum <= LpcFormantAnalyzer::kMaxFrameLength) {
        return true;
    }
    pel::log::error("LipSyncCore on \"{}\": frames of {} samples cannot be analysed (3 to {})",
                    object().name(), sampleNum, LpcFormantAnalyzer::kMaxFrameLength);
    return false;
}

void LipSyncCore::PlayClip(std::shared_ptr<pel::AudioClip> clip, bool spatial) {
    // The refusals all come before the first change of state, so a rejected clip leaves the fields
    // of the previous one as they were.
    if (isTalking()) {
        pel::log::warning("Now talking!");
        return;
    }
    const std::string& where = object().name();
    if (!clip) {
        pel::log::error("LipSyncCore on \"{}\": no clip to play", where);
        return;
    }
    if (!clip->isReady() || clip->frames() <= 0 || clip->sampleRate() <= 0) {
        pel::log::error("LipSyncCore on \"{}\": the clip \"{}\" has no sound to play ({})", where,
                        clip->name(),
                        !clip->isDone()          ? "still loading"
                        : !clip->error().empty() ? clip->error()
                                                 : "empty");
        return;
    }
    if (!CanAnalyse()) {
        return;
    }
    pel::AudioSource* source = audio_.get();
    if (source == nullptr) {
        pel::log::error("LipSyncCore on \"{}\": no audio source", where);
        return;
    }
    samples_ = clip->frames();
    df_ = static_cast<float>(clip->sampleRate()) / static_cast<float>(sampleNum);
    // Seconds covered by one analysis frame: 376 samples of a 44100 Hz clip last about 0.0085 s.
    // The checks above keep samples_ and the sample rate above zero.
    updateMouthTime_ =
        static_cast<float>(clip->length() * sampleNum / static_cast<double>(samples_));
    // The delay is a whole number of analysis frames, rounded down: 0.1 s over 0.0085 s is about
    // 11.7, so 11. A delayTime of zero or less gives none.
    const float delaySteps = delayTime / updateMouthTime_;
    delayCnt_ =
        delaySteps > 0 ? static_cast<int>(std::min(delaySteps, static_cast<float>(INT_MAX))) : 0;

    auto tap = std::make_shared<Tap>();
    tap->samples = samples_;
    tap->sampleNum = sampleNum;
    tap->lpcOrder = lpcOrder;
    tap->df = df_;
    tap->centres = Centres();
    tap->morphNames = morphNames;
    tap->frame.assign(static_cast<std::size_t>(sampleNum), 0.0f);
    // Prepared here, while the audio thread does not know this tap yet.
    tap->analyzer.prepare(sampleNum, lpcOrder);
    tap_ = tap;
    totalDeltaTime_ = 0;
    nextUpdateTime_ = 0;
    playClip_ = clip;
    source->spatialBlend = spatial ? 1.0f : 0.0f;
    source->setClip(std::move(clip));
    // The filter holds its own reference, so the tap outlives Stop for as long as the audio thread
    // may still call it. It is set before play() so that the first buffer is measured too.
    source->setFilter(
        [tap](float* data, int length, int channels) { tap->filter(data, length, channels); });
    source->play();
}

// Ends the sound and closes the mouth at once, even when nothing plays. With playClip_ empty the
// fixed step releases no more estimates; OnTalkEnd follows from the next onUpdate if it had seen
// the clip talking.
void LipSyncCore::Stop() {
    if (playClip_) {
        if (pel::AudioSource* source = audio_.get()) {
            source->stop();
        }
        playClip_ = nullptr;
    }
    ResetMorph();
    if (tap_) {
        // Dropping the reference is not enough, since the filter still holds the tap; the flag
        // makes its further calls return early.
        tap_->isTalking_.store(false, std::memory_order_release);
        tap_ = nullptr;
    }
}

void LipSyncCore::Talk(const std::string& word) {
    if (isTalking()) {
        pel::log::warning("Now talking!");
    } else if (word.empty()) {
        pel::log::error("No word is set!");
    }
}

void LipSyncCore::ResetMorph() {
    for (const std::string& name : morphNames) {
        OnTalkUpdate.invoke(name, 0.0f);
    }
}

float LipSyncCore::GetVolume(std::span<const float> input) const {
    return frameVolume(input);
}

// mAnalyzer serves the frame thread alone. The tap has an analyzer of its own, so neither needs a
// lock.
pel::Vec2 LipSyncCore::GetFormantIndices(std::span<const float> input) {
    const FormantBins bins = mAnalyzer.analyze(input, lpcOrder);
    return {static_cast<float>(bins.first), static_cast<float>(bins.second)};
}

std::string LipSyncCore::GetVowel(std::span<const float> input) {
    const std::vector<pel::Vec2> centres = Centres();
    // df_ is set by PlayClip, so a clip must have been started before the bins stand for real
    // frequencies.
    return vowelName(mAnalyzer.analyze(input, lpcOrder), df_, centres, morphNames);
}

void LipSyncCore::Callibration(const std::shared_ptr<pel::AudioClip>& clip, int vowelIndex) {
    if (vowelIndex < A || vowelIndex > O) {
        return;
    }
    if (!clip || !clip->isReady()) {
        pel::log::warning("LipSyncCore on \"{}\": no clip to calibrate with", object().name());
        return;
    }
    if (!CanAnalyse()) {
        return;
    }
    const int channels = clip->channels();
    const std::span<const float> samples = clip->samples();
    const auto total = static_cast<std::int64_t>(clip->frames());
    std::vector<float> frame(static_cast<std::size_t>(sampleNum));
    // Taken from the calibration clip rather than from df_, so no clip needs to have been played
    // first.
    const double hzPerBin = static_cast<double>(clip->sampleRate()) / sampleNum;
    double sumF1 = 0;
    double sumF2 = 0;
    int loud = 0;
    // Frames do not overlap, and one that would reach the clip's end is left out: with 1000 frames
    // and a sampleNum of 376, the starts are 0 and 376.
    for (std::int64_t start = 0; start + sampleNum < total; start += sampleNum) {
        for (int i = 0; i < sampleNum; ++i) {
            frame[static_cast<std::size_t>(i)] =
                samples[static_cast<std::size_t>((start + i) * channels)];
        }
        // Written as a negation so that a volume that is not a number is skipped as well and
        // cannot spoil the sums.
        if (!(frameVolume(frame) > minVolume)) {
            continue;
        }
        const FormantBins bins = mAnalyzer.analyze(frame, lpcOrder);
        sumF1 += bins.first * hzPerBin;
        sumF2 += bins.second * hzPerBin;
        ++loud;
    }
    // Without a loud frame there is no mean to take; returning here also avoids a division by
    // zero.
    if (loud == 0) {
        pel::log::warning(
            "LipSyncCore on \"{}\": \"{}\" has no frame louder than {}; the centres of \"{}\" "
            "stay",
            object().name(), clip->name(), minVolume,
            vowelIndex < static_cast<int>(morphNames.size())
                ? morphNames[static_cast<std::size_t>(vowelIndex)]
                : std::to_string(vowelIndex));
        return;
    }
    // At 100 Hz per bin, loud frames with F1 bins 8 and 9 give a centre of 850 Hz.
    const auto f1 = static_cast<float>(sumF1 / loud);
    const auto f2 = static_cast<float>(sumF2 / loud);
    // Same order as the Vowel enum, which vowelIndex follows. A clip already playing keeps the
    // centres copied into its tap; the new ones count from the next Play.
    const std::pair<float*, float*> centres[] = {{&aCenterF1, &aCenterF2},
                                                 {&iCenterF1, &iCenterF2},
                                                 {&uCenterF1, &uCenterF2},
                                                 {&eCenterF1, &eCenterF2},
                                                 {&oCenterF1, &oCenterF2}};
    *centres[vowelIndex].first = f1;
    *centres[vowelIndex].second = f2;
}

void LipSyncCore::onUpdate() {
    const bool talking = isTalking();
    // Events come from a change between two updates. A Stop followed by a Play within one frame
    // shows no change, so it raises neither event.
    if (talking == isPreTalking_) {
        return;
    }
    isPreTalking_ = talking;
    if (talking) {
        OnTalkStart.invoke();
    } else {
        invokeAfter(cResetMorphDelay, [this] { ResetMorph(); });
        OnTalkEnd.invoke();
    }
}

// The caller must have a tap. The lock covers just the removal, so the callbacks of OnTalkUpdate
// run without holding up the audio thread.
bool LipSyncCore::NextEstimate(Estimate& out) {
    std::lock_guard lock(tap_->mutex);
    if (tap_->volumes_.empty() || tap_->vowels_.empty() || tap_->lengths_.empty()) {
        return false;
    }
    out.volume = tap_->volumes_.front();
    out.vowel = std::move(tap_->vowels_.front());
    out.length = tap_->lengths_.front();
    tap_->volumes_.pop_front();
    tap_->vowels_.pop_front();
    tap_->lengths_.pop_front();
    return true;
}

void LipSyncCore::onFixedUpdate() {
    // Tests the clip and not isTalking(), because estimates can still be queued after the flag has
    // fallen.
    if (!playClip_ || !playClip_->isReady() || !tap_) {
        return;
    }
    totalDeltaTime_ += world().time().fixedDeltaTime;
    // The delay counts calls of this step; no estimate is taken from the queue until it has run
    // out.
    if (delayCnt_ > 0) {
        --delayCnt_;
        totalDeltaTime_ -= updateMouthTime_;
        return;
    }
    if (!(totalDeltaTime_ > nextUpdateTime_)) {
        return;
    }
    Estimate estimate;
    // Releases what is due. With 0.05 s gathered and buffers of 1024 frames at 44100 Hz, about
    // 0.0232 s each, the first leaves 0.0268 s, the second 0.0036 s, and the loop stops. If the
    // queue runs empty, the time is kept and later estimates catch up.
    while (NextEstimate(estimate)) {
        nextUpdateTime_ = updateMouthTime_ * static_cast<float>(estimate.length) /
                          static_cast<float>(tap_->sampleNum);
        totalDeltaTime_ -= nextUpdateTime_;
        vowel = std::move(estimate.vowel);
        volume = estimate.volume;
        OnTalkUpdate.invoke(vowel, volume);
        // A callback may have stopped playback.
        if (!tap_ || !(nextUpdateTime_ < totalDeltaTime_)) {
            break;
        }
    }
}

}  // namespace pel::app
