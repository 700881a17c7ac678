#include "engine/render/overlay.h"

#include <utils/EntityManager.h>

namespace pel::render::detail {

using filament::math::float3;
using filament::math::mat4f;

namespace {

// A pooled mesh for batch `i`, made when the pool is short.
DynamicMesh& pooled(std::vector<std::unique_ptr<DynamicMesh>>& pool, std::size_t i,
                    Backend& backend, bool depthTest) {
    if (i == pool.size()) {
        pool.push_back(std::make_unique<DynamicMesh>(backend));
        pool.back()->setDepthTest(depthTest);
    }
    return *pool[i];
}

void setBatchTexture(DynamicMesh& mesh, const SpriteBatch& batch, Backend& backend) {
    mesh.setTexture(batch.texture != nullptr ? batch.texture : &backend.whiteTexture(),
                    batch.sampler, batch.coverage);
}

}  // namespace

Overlay::Overlay(Backend& backend) : mBackend(backend) {
    filament::Engine& e = mBackend.engine();
    mCameraEntity = utils::EntityManager::get().create();
    mCamera = e.createCamera(mCameraEntity);
    mScene = e.createScene();
    mView = e.createView();
    mView->setScene(mScene);
    mView->setCamera(mCamera);
    mView->setBlendMode(filament::View::BlendMode::TRANSLUCENT);
    mView->setPostProcessingEnabled(false);
    mView->setShadowingEnabled(false);
}

Overlay::~Overlay() {
    filament::Engine& e = mBackend.engine();
    mScreenPool.clear();
    mWorldPool.clear();
    e.destroy(mView);
    e.destroy(mScene);
    e.destroyCameraComponent(mCameraEntity);
    utils::EntityManager::get().destroy(mCameraEntity);
}

void Overlay::prepareWorld(const std::vector<SpriteBatch>& batches) {
    mWorldEntities.clear();
    for (std::size_t i = 0; i < batches.size(); ++i) {
        const SpriteBatch& batch = batches[i];
        DynamicMesh& mesh = pooled(mWorldPool, i, mBackend, true);
        setBatchTexture(mesh, batch, mBackend);
        mesh.update(batch.vertices, batch.indices, mat4f(), batch.sortCenter);
        mWorldEntities.push_back({mesh.entity(), batch.layer, true});
    }
    // Pooled meshes beyond this frame's batches stay out of every scene.
    for (std::size_t i = batches.size(); i < mWorldPool.size(); ++i) {
        mWorldEntities.push_back({mWorldPool[i]->entity(), 0, false});
    }
}

void Overlay::prepare(UiBatcher::Batches built, Color flash, Vec2 size) {
    std::vector<SpriteBatch> batches = std::move(built.screen);
    prepareWorld(built.world);
    if (flash.a > 0) {
        SpriteBatch batch;
        const std::uint32_t c = packColor(flash);
        batch.vertices = {{{0, 0, 0}, {0, 0}, c},
                          {{size.x, 0, 0}, {1, 0}, c},
                          {{size.x, size.y, 0}, {1, 1}, c},
                          {{0, size.y, 0}, {0, 1}, c}};
        batch.indices = {0, 1, 2, 0, 2, 3};
        batches.push_back(std::move(batch));
    }
    // Later batches nearer the camera: transparent drawing goes back to front.
    const std::size_t count = batches.size();
    mCamera->setProjection(filament::Camera::Projection::ORTHO, 0, size.x, 0, size.y, 0,
                           static_cast<double>(count) + 2);
    mView->setViewport(viewport(Vec4{0, 0, size.x, size.y}));
    for (std::size_t i = 0; i < count; ++i) {
        SpriteBatch& batch = batches[i];
        DynamicMesh& mesh = pooled(mScreenPool, i, mBackend, false);
        setBatchTexture(mesh, batch, mBackend);
        mesh.setClip(batch.clip);
        const float z = -static_cast<float>(count - i);
        mesh.update(std::move(batch.vertices), std::move(batch.indices),
                    mat4f::translation(float3{0, 0, z}), float3{size.x / 2, size.y / 2, 0});
        mScene->addEntity(mesh.entity());
    }
    for (std::size_t i = count; i < mScreenPool.size(); ++i) {
        mScene->remove(mScreenPool[i]->entity());
    }
    mUsed = count;
}

}  // namespace pel::render::detail
