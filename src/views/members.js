// The view of a place's .vasp/members: one member a line, a name and a level.
import { linesView } from './lines.js';

export default linesView('members', 'people', ['name', 'level']);
