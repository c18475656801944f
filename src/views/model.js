// The model view: a Wavefront OBJ model drawn with three.js, turned with the mouse (orbit controls), on
// the theme's background. three.js loads on first use.
import { h, fill, note } from '../core/dom.js';
import { canvasSize } from './kit.js';

async function draw(el, entry, ctx) {
  let THREE, OBJLoader, OrbitControls;
  try {
    THREE = await import('three');
    ({ OBJLoader } = await import('three/addons/loaders/OBJLoader.js'));
    ({ OrbitControls } = await import('three/addons/controls/OrbitControls.js'));
  } catch {
    return fill(el, note('The 3-D library could not be loaded.', 'bad'));
  }
  let obj;
  try {
    obj = new OBJLoader().parse(entry.content ?? '');
  } catch (err) {
    return fill(el, note('This model could not be read: ' + err.message, 'bad'));
  }
  let vertices = 0;
  obj.traverse((o) => { if (o.isMesh || o.isLine || o.isPoints) vertices += o.geometry.attributes.position?.count || 0; });
  if (!vertices) return fill(el, note('This model holds no shapes.'));
  let renderer;
  try {
    renderer = new THREE.WebGLRenderer({ antialias: true });
  } catch {
    return fill(el, note('3-D drawing is not available in this browser.', 'bad'));
  }
  const scene = new THREE.Scene();
  const css = getComputedStyle(document.body);
  scene.background = new THREE.Color(css.getPropertyValue('--paper').trim() || '#ffffff');
  const mat = new THREE.MeshStandardMaterial({ color: css.getPropertyValue('--accent').trim() || '#888888', side: THREE.DoubleSide });
  obj.traverse((o) => { if (o.isMesh) o.material = mat; });
  scene.add(obj, new THREE.HemisphereLight(0xffffff, 0x444444, 2.5), new THREE.AmbientLight(0xffffff, 0.4));
  const box = new THREE.Box3().setFromObject(obj);
  const centre = box.getCenter(new THREE.Vector3());
  const radius = box.getSize(new THREE.Vector3()).length() / 2 || 1;
  const camera = new THREE.PerspectiveCamera(45, 1, radius / 100, radius * 100);
  camera.position.copy(centre).add(new THREE.Vector3(radius, radius * 0.8, radius * 1.6));
  const controls = new OrbitControls(camera, renderer.domElement);
  controls.target.copy(centre);
  controls.update();
  fill(el, renderer.domElement);
  const size = () => {
    const w = el.clientWidth || 640;
    const ht = el.clientHeight || 480;
    renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, canvasSize(w) / w));
    renderer.setSize(w, ht);
    camera.aspect = w / ht;
    camera.updateProjectionMatrix();
  };
  const seen = new ResizeObserver(size);
  seen.observe(el);
  size();
  renderer.setAnimationLoop(() => { controls.update(); renderer.render(scene, camera); });
  el.dataset.vertices = vertices;
  ctx.onCleanup(() => { seen.disconnect(); renderer.setAnimationLoop(null); controls.dispose(); renderer.dispose(); });
}

export default {
  name: 'model',
  glyph: 'skew',
  ext: ['obj'],
  read: 'text',
  blank: '',
  render(entry) {
    return h('div.model-view', { 'data-vasp-at': entry.path });
  },
  async upgrade(el, entry, ctx) {
    await draw(el, entry, ctx);
    if (ctx.update) ctx.update((text) => { if (text != null) { entry.content = text; draw(el, entry, ctx); } });
  },
};
