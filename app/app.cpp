#include "app/app.h"

#include "app/account/register.h"
#include "app/capture/register.h"
#include "app/content/register.h"
#include "app/items/register.h"
#include "app/placement/register.h"
#include "app/posing/register.h"
#include "app/simple/register.h"
#include "app/startup/register.h"
#include "app/system_content/register.h"
#include "app/ui/register.h"
#include "app/voice/register.h"
#include "engine/anim/animator.h"
#include "engine/ar/ar_service.h"
#include "engine/audio/audio_source.h"
#include "engine/ik/ik_components.h"
#include "engine/physics/physics.h"
#include "engine/render/register.h"
#include "engine/ui/register.h"

namespace pel::app {

void registerAppComponents() {
    // Engine types the app's scenes and templates are made of.
    pel::ui::registerUiComponents();
    pel::ar::registerArComponents();
    pel::physics::registerPhysicsComponents();
    pel::anim::registerAnimComponents();
    pel::ik::registerIkComponents();
    pel::registerAudioComponents();
    pel::render::registerRenderComponents();

    registerContentComponents();
    registerAccountComponents();
    registerItemComponents();
    registerSystemContentComponents();
    registerStartupComponents();
    registerVoiceComponents();
    registerUiAppComponents();
    registerPlacementComponents();
    registerCaptureComponents();
    registerSimpleComponents();
    registerPosingComponents();
}

}  // namespace pel::app
