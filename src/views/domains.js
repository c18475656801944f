// The view of a place's .vasp/domains: one domain a line, with the branch it serves and its state.
import { linesView } from './lines.js';

export default linesView('domains', 'globe', ['domain', 'branch', 'state']);
