import { render } from 'preact';
import './styles/base.css';

// The application root mounts here once it exists; until then the page
// shows an empty root so the host can load and talk to it.
function Root() {
  return <div class="app-root" />;
}

render(<Root />, document.getElementById('app')!);
